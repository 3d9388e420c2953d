#pragma once

#include <QtCore/QList>
#include <QtWidgets/QListView>

#include <functional>

class QKeyEvent;

// The covers style of a shelf until the bookshelf arrives: the shelf's arranged items as a grid of their stored
// covers (or their type's placeholder) with titles, over the shelf's array controller and its selection. Typing is
// offered to the shelf first, which selects by title; keys it leaves (navigation) move through the grid. Owned by
// the shelf's tab view; main thread only.
class TWShelfCoversView : public QListView {
    Q_OBJECT
public:
    // A handler answering true has taken the key.
    using KeyDownHandler = std::function<bool(QKeyEvent *event)>;

    static constexpr int MinimumIconSize = 48;
    static constexpr int MaximumIconSize = 256;
    static constexpr double DefaultNormalizedZoom = 0.3;
    static constexpr int FlashDuration = 400; // ms

    explicit TWShelfCoversView(QWidget *parent = nullptr);
    ~TWShelfCoversView() override;

    void setKeyDownHandler(KeyDownHandler handler) { m_keyDownHandler = std::move(handler); }

    // 0 shows the smallest covers, 1 the largest.
    double normalizedZoom() const { return m_normalizedZoom; }
    void setNormalizedZoom(double zoom);

    // The rows whose covers meet `rect` (in the viewport's coordinates), ascending.
    QList<int> indexesOfMediumNodesIntersectingRect(const QRect &rect) const;
    QList<int> visibleIndexes() const;
    // Brings the rows into view: the last, then the first, so the start of a long selection stays visible.
    void scrollMediaAtIndexesToVisible(const QList<int> &indexes);
    // Highlights the selected covers for a moment.
    void flashSelectedMediumNodes();
    bool isFlashing() const { return m_flashing; }
    void stopFlashing();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void endFlash(quint64 generation);

    KeyDownHandler m_keyDownHandler;
    double m_normalizedZoom = DefaultNormalizedZoom;
    bool m_flashing = false;
    quint64 m_flashGeneration = 0;
};
