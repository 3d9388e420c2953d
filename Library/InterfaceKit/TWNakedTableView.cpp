/*
 * Keeps a table as tall as its rows and leaves scrolling to the scroll area around it. Row changes
 * and frame changes both end in cacheIntrinsicHeight, which stores the height that sizeHint
 * reports and makes the surrounding layout ask again. Requests to show a cell go from scrollTo
 * through visualRect to scrollRectToVisible, which moves the outer scroll area. Cell rectangles
 * all come from frameOfCellAtColumn, where the last visible column is narrowed under an overlay
 * scroll bar.
 */
#include "TWNakedTableView.h"

#include <QtGui/QResizeEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <cmath>

namespace {

constexpr int overlayScrollerAllowance = 8;

// Searches from the right in visual order, since columns can be moved and hidden; -1 when no
// column is visible.
int lastVisibleVisualIndex(const QHeaderView *header)
{
    for (int visual = header->count() - 1; visual >= 0; --visual) {
        if (!header->isSectionHidden(header->logicalIndex(visual)))
            return visual;
    }
    return -1;
}

} // namespace

TWNakedTableView::TWNakedTableView(QWidget *parent) : QTableView(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // With a fixed vertical policy a layout gives the table exactly the height in sizeHint.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Rows coming, going or changing height change what the table needs, as its frame would grow with them.
    connect(verticalHeader(), &QHeaderView::sectionCountChanged, this, &TWNakedTableView::rowsDidChange);
    connect(verticalHeader(), &QHeaderView::sectionResized, this, &TWNakedTableView::rowsDidChange);
}

TWNakedTableView::~TWNakedTableView() = default;

QSize TWNakedTableView::sizeHint() const
{
    // A width of -1 tells layouts there is no preference. The height is rounded up so that the
    // last row is not cut.
    return QSize(-1, int(std::ceil(m_intrinsicHeight)));
}

qreal TWNakedTableView::heightOfRows() const
{
    const QHeaderView *rows = verticalHeader();
    if (!model() || rows->count() == 0)
        return 0;
    auto bottomOf = [rows](int visual) {
        const int logical = rows->logicalIndex(visual);
        return rows->sectionPosition(logical) + rows->sectionSize(logical);
    };
    // The bottom of the last row is the total height: three rows of 20 put the last at 40, and 40
    // + 20 gives 60.
    return qreal(std::max(bottomOf(0), bottomOf(rows->count() - 1)));
}

void TWNakedTableView::setFrameSize(const QSize &size)
{
    // Compared before resize, after which size() is already the new one.
    const bool changed = size != this->size();
    resize(size);
    // Qt holds back the resize event of a hidden widget until it is shown, so the height is cached
    // here without waiting for it.
    frameSizeDidChange(changed);
}

void TWNakedTableView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    frameSizeDidChange(event->size() != event->oldSize());
}

void TWNakedTableView::frameSizeDidChange(bool sizeChanged)
{
    // An unchanged size is still let through once, while no height has been cached.
    if (!sizeChanged && m_hasIntrinsicHeight)
        return;
    cacheIntrinsicHeight(heightOfRows());
}

void TWNakedTableView::rowsDidChange()
{
    // Only a change of the rows' height would have changed the frame.
    const qreal height = heightOfRows();
    // Before the first caching the old height counts as 0, so an empty table stays without an
    // intrinsic height.
    if (height == (m_hasIntrinsicHeight ? m_intrinsicHeight : 0))
        return;
    cacheIntrinsicHeight(height);
}

void TWNakedTableView::cacheIntrinsicHeight(qreal height)
{
    m_intrinsicHeight = height;
    m_hasIntrinsicHeight = true;
    updateGeometry();
}

bool TWNakedTableView::event(QEvent *event)
{
    // The base class handles the event first, so the table is settled under its new parent before
    // the column is sized.
    const bool handled = QTableView::event(event);
    if (event->type() == QEvent::ParentChange)
        viewDidMoveToSuperview();
    return handled;
}

void TWNakedTableView::viewDidMoveToSuperview()
{
    // A stretched last section is the table's last-column-only autoresizing.
    if (horizontalHeader()->stretchLastSection())
        sizeLastColumnToFit();
}

void TWNakedTableView::sizeLastColumnToFit()
{
    QHeaderView *columns = horizontalHeader();
    const int lastVisual = lastVisibleVisualIndex(columns);
    if (lastVisual < 0)
        return;
    const int last = columns->logicalIndex(lastVisual);
    int others = 0;
    for (int visual = 0; visual < lastVisual; ++visual) {
        const int logical = columns->logicalIndex(visual);
        if (!columns->isSectionHidden(logical))
            others += columns->sectionSize(logical);
    }
    // The last column takes what the others leave: a viewport of 300 with others of 100 and 80
    // gives 120. When they leave too little, the header's minimum section size holds and the
    // columns overflow.
    const int width = std::max(columns->minimumSectionSize(), viewport()->width() - others);
    columns->resizeSection(last, width);
}

bool TWNakedTableView::inLiveResize() const
{
    const QWidget *top = window();
    // A window that never set the property gives an invalid value, which reads as false.
    return top && top->property("inLiveResize").toBool();
}

bool TWNakedTableView::scrollRectToVisible(const QRect &rect)
{
    if (inLiveResize())
        return false;
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(ancestor);
        // Skips areas whose content does not hold the table; the first one that does is scrolled,
        // and the search ends there.
        if (!area || !area->widget() || !area->widget()->isAncestorOf(this))
            continue;
        const QRect target(mapTo(area->widget(), rect.topLeft()), rect.size());
        const QPoint before(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
        // ensureVisible takes a centre and margins, so the rectangle is passed as its middle and
        // half its size, rounded up for odd sides. A target at y 100 with height 21 gives centre
        // 110 and margin 11, covering 99 to 121.
        area->ensureVisible(target.x() + target.width() / 2, target.y() + target.height() / 2, (target.width() + 1) / 2,
                            (target.height() + 1) / 2);
        const QPoint after(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
        return before != after;
    }
    return false;
}

void TWNakedTableView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    Q_UNUSED(hint)
    // The table never scrolls itself; the scroll areas around it do.
    if (index.isValid())
        scrollRectToVisible(visualRect(index));
}

bool TWNakedTableView::lastColumnIsUnderOverlayScroller() const
{
    QWidget *ancestor = parentWidget();
    while (ancestor && !qobject_cast<QAbstractScrollArea *>(ancestor))
        ancestor = ancestor->parentWidget();
    auto *area = qobject_cast<QAbstractScrollArea *>(ancestor);
    if (!area)
        return false;
    const qreal tableRight = mapTo(area, QPointF(width(), 0)).x();
    const QRect contents = area->contentsRect();
    // Built from x and width because QRect::right() is one less than the true edge.
    const qreal areaRight = contents.x() + contents.width();
    if (std::abs(tableRight - areaRight) > 0.5)
        return false;
    const QScrollBar *scroller = area->verticalScrollBar();
    // A transient scroll bar is drawn over the content and takes no width from it, so only then
    // must cells make room.
    return scroller && scroller->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, scroller);
}

QRect TWNakedTableView::frameOfCellAtColumn(int column, int row) const
{
    if (!model())
        return {};
    // The base version must be named here: this class's visualRect calls this method, and the two
    // would recurse without end.
    QRect frame = QTableView::visualRect(model()->index(row, column, rootIndex()));
    const QHeaderView *columns = horizontalHeader();
    const int lastVisual = lastVisibleVisualIndex(columns);
    // The left edge stays and the right one moves in: a cell 100 wide becomes 92, and one narrower
    // than the allowance becomes 0 wide.
    if (lastVisual >= 0 && column == columns->logicalIndex(lastVisual) && lastColumnIsUnderOverlayScroller())
        frame.setWidth(std::max(0, frame.width() - overlayScrollerAllowance));
    return frame;
}

QRect TWNakedTableView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != model())
        return QTableView::visualRect(index);
    return frameOfCellAtColumn(index.column(), index.row());
}
