#pragma once

#include <QtWidgets/QLabel>

// The dimmed text of a ghost row ("Add Shelf…"): half-transparent black on a light background; on a selected row,
// whose background is dark, the label keeps its own colour. Owned by the ghost cell; main thread only.
class TWGhostSourceTextFieldCell : public QLabel {
    Q_OBJECT
public:
    enum class BackgroundStyle { Normal, Dark };

    explicit TWGhostSourceTextFieldCell(QWidget *parent = nullptr);

    BackgroundStyle interiorBackgroundStyle() const { return m_backgroundStyle; }
    void setInteriorBackgroundStyle(BackgroundStyle style);
    // The colour the text is drawn in now.
    QColor effectiveTextColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BackgroundStyle m_backgroundStyle = BackgroundStyle::Normal;
};
