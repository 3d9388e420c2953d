#pragma once

#include "SortDescriptor.h"

#include <QtCore/QHash>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtWidgets/QHeaderView>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class BKMultiSortTableHeaderCell;
class QAbstractButton;
class QMenu;
class QVariantAnimation;

namespace appkit {
class ArrayController;
}

namespace foundation {
class Timer;
}

// The header of a table sorted by several keys. Its cells draw each column's place in the sort; a click sorts by the
// column alone (or reverses it), an Alt-click adds the column as a further key (or reverses it where it stands), and
// a press that is held for a second or dragged further than 6 points is left to the plain header (column moving and
// resizing), which never touches the sort. A right-click or Control-click pops up the table's column menu, and an
// edit button at the right edge slides in while the pointer is over the header. Owned by its table; main thread.
class BKMultiSortTableHeaderView : public QHeaderView {
    Q_OBJECT

public:
    explicit BKMultiSortTableHeaderView(QWidget *parent = nullptr);
    ~BKMultiSortTableHeaderView() override;

    // The cell that draws a column's header; columns without one show the model's title plainly.
    void setCell(int logicalIndex, std::shared_ptr<BKMultiSortTableHeaderCell> cell);
    BKMultiSortTableHeaderCell *cell(int logicalIndex) const;
    // What a click on the column sorts by.
    void setSortDescriptorPrototype(int logicalIndex, const foundation::SortDescriptor &prototype);
    std::optional<foundation::SortDescriptor> sortDescriptorPrototype(int logicalIndex) const;

    // The table's sort: the sort descriptors of the controller that arranges its content.
    void bindSortDescriptors(appkit::ArrayController *controller);
    QList<foundation::SortDescriptor> sortDescriptors() const;
    void setSortDescriptors(const QList<foundation::SortDescriptor> &descriptors);

    // The table delegate's column menu; the header takes the menu and deletes it once closed.
    using ColumnsMenuProvider = std::function<QMenu *()>;
    void setPopUpMenuForConfiguringTableColumns(ColumnsMenuProvider provider) { m_columnsMenu = std::move(provider); }

    // A button laid over the header's right end: scrolling sideways must not smear it.
    QAbstractButton *configureColumnsButtonThatOverlapsMe() const;
    void setConfigureColumnsButtonThatOverlapsMe(QAbstractButton *button);
    // The edit button and its place: its right edge lies `constant` points right of the header's right edge.
    // The constant as given is its shown place; hidden, it lies one button width further right, past the edge.
    void setEditButtonRightSpaceLayoutConstraint(QWidget *editButton, qreal constant);
    QWidget *editButton() const;
    qreal editButtonRightSpaceConstant() const { return m_editButtonConstant; }
    qreal editButtonRightSpaceInitialConstant() const { return m_editButtonInitialConstant; }

    // Once the outlets are set: hides the edit button at once and keeps the overlapping button clean.
    void awakeFromNib();
    bool allowsVibrancy() const { return true; }
    void ensureEnclosingClipViewDoesntCopyOnScroll();
    // False once the enclosing table repaints the whole header on every sideways scroll.
    bool enclosingClipViewCopiesOnScroll() const { return m_enclosingCopiesOnScroll; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

    void mouseEntered();
    void mouseExited();
    void rightMouseDown(QMouseEvent *event);
    void viewDidMoveToSuperview();
    void setEditButtonIsShown(bool shown, double animationDuration);

private:
    enum class Tracking { None, Pending, Standard };

    void mouseDown(QMouseEvent *event);
    void beginStandardHandling(QMouseEvent *press);
    void endStandardHandling();
    void startPendingStandardHandling();
    void finishPending();
    void clickColumn(int logicalIndex, const QPointF &position, Qt::KeyboardModifiers modifiers);
    bool cursorIsResizeCursor() const;
    QRectF headerRectOfColumn(int logicalIndex) const;
    void placeEditButton();
    void setEditButtonConstant(qreal constant);

    QHash<int, std::shared_ptr<BKMultiSortTableHeaderCell>> m_cells;
    std::unique_ptr<BKMultiSortTableHeaderCell> m_plainCell;
    QHash<int, foundation::SortDescriptor> m_prototypes;
    QPointer<appkit::ArrayController> m_sortController;
    ColumnsMenuProvider m_columnsMenu;

    QPointer<QAbstractButton> m_configureColumnsButton;
    QPointer<QWidget> m_editButton;
    qreal m_editButtonInitialConstant = 0;
    qreal m_editButtonConstant = 0;
    QVariantAnimation *m_editButtonAnimation = nullptr;
    bool m_enclosingCopiesOnScroll = true;
    QMetaObject::Connection m_scrollConnection;

    // A left press waits for its release, a drag or the deadline before it is a click or the plain header's.
    Tracking m_tracking = Tracking::None;
    int m_pressedColumn = -1;
    QPointF m_pressPosition;
    QPointF m_pressGlobalPosition;
    Qt::KeyboardModifiers m_pressModifiers;
    std::chrono::steady_clock::time_point m_pressDeadline;
    std::shared_ptr<foundation::Timer> m_deadlineTimer;
    int m_savedIndicatorSection = -1;
    Qt::SortOrder m_savedIndicatorOrder = Qt::AscendingOrder;
};
