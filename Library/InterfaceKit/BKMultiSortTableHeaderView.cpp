/*
 * Runs the header of a table sorted by several keys: cells paint the sections, and clicks become
 * sort descriptors handed to the bound array controller. A left press on a section is first held
 * back as pending. A quick release nearby turns it into clickColumn, while a longer movement or
 * the passing of the deadline replays the press into QHeaderView, which takes over until the
 * buttons are up. Apart from that, an edit button slides in at the right edge while the pointer is
 * over the header and out again when it leaves.
 */
#include "BKMultiSortTableHeaderView.h"

#include "ArrayController.h"
#include "BKMultiSortTableHeaderCell.h"
#include "TWFontNamed.h"
#include "Timer.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

constexpr int headerHeight = 23;
constexpr qreal dragThreshold = 6;
constexpr std::chrono::milliseconds clickDeadline(1000);
constexpr double editButtonAnimationDuration = 0.1;
constexpr qreal columnsMenuFontSize = 9;

} // namespace

BKMultiSortTableHeaderView::BKMultiSortTableHeaderView(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent), m_plainCell(std::make_unique<BKMultiSortTableHeaderCell>())
{
    // The sort belongs to the table's controller; the plain header's own indicator is never shown nor followed.
    setSortIndicatorShown(false);
    // Section -1 means that no section carries the indicator.
    setSortIndicator(-1, Qt::AscendingOrder);
    setSectionsClickable(true);
    setMouseTracking(true);
    setFixedHeight(headerHeight);
}

BKMultiSortTableHeaderView::~BKMultiSortTableHeaderView()
{
    // Ends the deadline of a press that is still pending. The timer's callback also checks its
    // guard pointer, so a late firing would find no view and do nothing.
    if (m_deadlineTimer)
        m_deadlineTimer->invalidate();
}

void BKMultiSortTableHeaderView::setCell(int logicalIndex, std::shared_ptr<BKMultiSortTableHeaderCell> cell)
{
    // A null cell removes the entry, and the section is then painted by the shared plain cell. The
    // map keeps a share of ownership, so the caller can hold on to the cell and update its sort
    // state.
    if (cell)
        m_cells.insert(logicalIndex, std::move(cell));
    else
        m_cells.remove(logicalIndex);
    viewport()->update();
}

BKMultiSortTableHeaderCell *BKMultiSortTableHeaderView::cell(int logicalIndex) const
{
    // Gives null for a column without a cell. The raw pointer stays valid as long as the map, or
    // another owner, keeps the cell.
    return m_cells.value(logicalIndex).get();
}

void BKMultiSortTableHeaderView::setSortDescriptorPrototype(int logicalIndex,
                                                            const foundation::SortDescriptor &prototype)
{
    // Needs no repaint, as prototypes are read when a column is clicked and not when it is drawn.
    m_prototypes.insert(logicalIndex, prototype);
}

std::optional<foundation::SortDescriptor> BKMultiSortTableHeaderView::sortDescriptorPrototype(int logicalIndex) const
{
    const auto found = m_prototypes.constFind(logicalIndex);
    if (found == m_prototypes.constEnd())
        return std::nullopt;
    return *found;
}

void BKMultiSortTableHeaderView::bindSortDescriptors(appkit::ArrayController *controller)
{
    m_sortController = controller;
}

QList<foundation::SortDescriptor> BKMultiSortTableHeaderView::sortDescriptors() const
{
    // Read from the controller on each call rather than cached, so changes made to the sort
    // elsewhere are seen by the next click.
    return m_sortController ? m_sortController->sortDescriptors() : QList<foundation::SortDescriptor>();
}

void BKMultiSortTableHeaderView::setSortDescriptors(const QList<foundation::SortDescriptor> &descriptors)
{
    // Without a controller the descriptors are dropped, as the view has no list of its own.
    if (m_sortController)
        m_sortController->setSortDescriptors(descriptors);
    viewport()->update();
}

QAbstractButton *BKMultiSortTableHeaderView::configureColumnsButtonThatOverlapsMe() const
{
    return m_configureColumnsButton;
}

QWidget *BKMultiSortTableHeaderView::editButton() const
{
    return m_editButton;
}

void BKMultiSortTableHeaderView::setConfigureColumnsButtonThatOverlapsMe(QAbstractButton *button)
{
    m_configureColumnsButton = button;
}

void BKMultiSortTableHeaderView::setEditButtonRightSpaceLayoutConstraint(QWidget *editButton, qreal constant)
{
    m_editButton = editButton;
    // The constant is the distance of the button's right edge beyond the header's right edge. The
    // initial value is kept as the shown position, to which the hidden one adds the button's
    // width.
    m_editButtonInitialConstant = constant;
    m_editButtonConstant = constant;
    placeEditButton();
}

void BKMultiSortTableHeaderView::awakeFromNib()
{
    setFixedHeight(headerHeight);
    if (m_configureColumnsButton)
        ensureEnclosingClipViewDoesntCopyOnScroll();
    // A duration of 0 hides the button at once, without a slide. The button has to be set before
    // this call, or nothing is moved.
    setEditButtonIsShown(false, 0);
}

void BKMultiSortTableHeaderView::viewDidMoveToSuperview()
{
    if (m_configureColumnsButton)
        ensureEnclosingClipViewDoesntCopyOnScroll();
}

// Can run more than once, on waking and on each change of parent, so the earlier connection is
// dropped first. Otherwise repaints would pile up and a former scroll area would still trigger
// them.
void BKMultiSortTableHeaderView::ensureEnclosingClipViewDoesntCopyOnScroll()
{
    auto *scrollArea = qobject_cast<QAbstractScrollArea *>(parentWidget());
    if (!scrollArea)
        return;
    // The header scrolls by copying its pixels sideways, which would drag the overlapping button's image along;
    // repainting it whole after every sideways scroll keeps it clean.
    disconnect(m_scrollConnection);
    m_scrollConnection =
        connect(scrollArea->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { viewport()->update(); });
    m_enclosingCopiesOnScroll = false;
}

QSize BKMultiSortTableHeaderView::sizeHint() const
{
    return QSize(QHeaderView::sizeHint().width(), headerHeight);
}

QSize BKMultiSortTableHeaderView::minimumSizeHint() const
{
    return QSize(QHeaderView::minimumSizeHint().width(), headerHeight);
}

void BKMultiSortTableHeaderView::paintEvent(QPaintEvent *event)
{
    {
        // The inner scope ends this painter before the base class opens its own, since a widget
        // takes one active painter at a time. The fill also covers the stretch beyond the last
        // section.
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), palette().color(QPalette::Window));
    }
    QHeaderView::paintEvent(event);
}

void BKMultiSortTableHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    BKMultiSortTableHeaderCell *drawing = cell(logicalIndex);
    if (!drawing) {
        // One plain cell serves all sections without their own, so its title must be set anew
        // before each drawing. It is given no sort descriptor here and therefore shows no
        // chevrons.
        drawing = m_plainCell.get();
        drawing->setStringValue(model() ? model()->headerData(logicalIndex, orientation()).toString() : QString());
    }
    painter->save();
    painter->fillRect(rect, palette().color(QPalette::Window));
    // Painting is const in QHeaderView, while cells take a non-const widget; the base cell uses it
    // just to look up the pixel ratio.
    drawing->drawWithFrame(painter, QRectF(rect), const_cast<BKMultiSortTableHeaderView *>(this));
    painter->restore();
}

QSize BKMultiSortTableHeaderView::sectionSizeFromContents(int logicalIndex) const
{
    if (BKMultiSortTableHeaderCell *headerCell = cell(logicalIndex)) {
        const QSizeF size = headerCell->cellSize();
        // Rounded up so that a fractional width doesn't cut the title: 67.2 becomes 68.
        return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
    }
    return QHeaderView::sectionSizeFromContents(logicalIndex);
}

QRectF BKMultiSortTableHeaderView::headerRectOfColumn(int logicalIndex) const
{
    // In viewport coordinates, so it shifts with sideways scrolling and can be compared with mouse
    // positions.
    return QRectF(sectionViewportPosition(logicalIndex), 0, sectionSize(logicalIndex), height());
}

bool BKMultiSortTableHeaderView::cursorIsResizeCursor() const
{
    // QHeaderView sets a split cursor while the pointer is over a resizable boundary and unsets it
    // elsewhere, so the cursor tells whether a press would start a resize.
    if (!testAttribute(Qt::WA_SetCursor))
        return false;
    const Qt::CursorShape shape = cursor().shape();
    return shape == Qt::SplitHCursor || shape == Qt::SizeHorCursor;
}

void BKMultiSortTableHeaderView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        rightMouseDown(event);
        return;
    }
    // Other buttons, and a left press while one is already being tracked, go straight to the base
    // class and leave the tracking state as it is.
    if (event->button() != Qt::LeftButton || m_tracking != Tracking::None) {
        QHeaderView::mousePressEvent(event);
        return;
    }
    mouseDown(event);
}

void BKMultiSortTableHeaderView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click is one more click on the header.
    if (event->button() == Qt::LeftButton && m_tracking == Tracking::None && !cursorIsResizeCursor()) {
        mouseDown(event);
        return;
    }
    // Double clicks on a section boundary end up here, and the base class reports them as
    // sectionHandleDoubleClicked.
    QHeaderView::mouseDoubleClickEvent(event);
}

void BKMultiSortTableHeaderView::mouseDown(QMouseEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        rightMouseDown(event);
        return;
    }
    const int column = logicalIndexAt(event->position().toPoint());
    // Presses past the last section or on a resize boundary can't be sort clicks, so they skip the
    // pending stage and a resize starts without delay.
    if (column < 0 || (sectionResizeMode(column) == QHeaderView::Interactive && cursorIsResizeCursor())) {
        beginStandardHandling(event);
        return;
    }
    // The press is copied into members because the event doesn't outlive this handler, yet the
    // press may have to be replayed later.
    m_tracking = Tracking::Pending;
    m_pressedColumn = column;
    m_pressPosition = event->position();
    m_pressGlobalPosition = event->globalPosition();
    m_pressModifiers = event->modifiers();
    m_pressDeadline = foundation::Timer::now() + clickDeadline;
    // The deadline passes in menus and modal sessions too, as the press is tracked in every mode.
    m_deadlineTimer = foundation::Timer::scheduledTimer(
        m_pressDeadline,
        [guard = QPointer(this)] {
            // By the time this runs the press may have been settled as a click or handed on, and
            // then there is nothing left to replay.
            if (guard && guard->m_tracking == Tracking::Pending)
                guard->startPendingStandardHandling();
        },
        foundation::Timer::Modes::Common);
}

void BKMultiSortTableHeaderView::startPendingStandardHandling()
{
    // Carries the original position, so the base class measures its drag from where the button
    // went down and not from where the pointer is now.
    QMouseEvent press(QEvent::MouseButtonPress, m_pressPosition, m_pressPosition, m_pressGlobalPosition, Qt::LeftButton,
                      Qt::LeftButton, m_pressModifiers);
    // Must come before beginStandardHandling: it resets the tracking state to None, which would
    // undo the Standard state set there.
    finishPending();
    beginStandardHandling(&press);
}

void BKMultiSortTableHeaderView::finishPending()
{
    // Both ways out of the pending state, click and replay, pass through here, so the deadline
    // timer is stopped along with the press it belongs to.
    m_tracking = Tracking::None;
    if (m_deadlineTimer) {
        m_deadlineTimer->invalidate();
        m_deadlineTimer.reset();
    }
}

void BKMultiSortTableHeaderView::beginStandardHandling(QMouseEvent *press)
{
    // The plain header may flip its own sort indicator on a click; it is put back when the press ends, so the
    // table's sort only ever changes through the controller.
    m_savedIndicatorSection = sortIndicatorSection();
    m_savedIndicatorOrder = sortIndicatorOrder();
    m_tracking = Tracking::Standard;
    // A double click passed on directly keeps its type. One that was pending is replayed as a
    // plain press, since startPendingStandardHandling builds that type.
    if (press->type() == QEvent::MouseButtonDblClick)
        QHeaderView::mouseDoubleClickEvent(press);
    else
        QHeaderView::mousePressEvent(press);
}

void BKMultiSortTableHeaderView::endStandardHandling()
{
    m_tracking = Tracking::None;
    if (sortIndicatorSection() != m_savedIndicatorSection || sortIndicatorOrder() != m_savedIndicatorOrder) {
        // Putting the indicator back would otherwise emit sortIndicatorChanged for a change that
        // isn't a new sort.
        const QSignalBlocker blocker(this);
        setSortIndicator(m_savedIndicatorSection, m_savedIndicatorOrder);
    }
}

void BKMultiSortTableHeaderView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_tracking == Tracking::Pending) {
        // Checked here as well as by the timer, because a move may be delivered before the timer
        // gets to run.
        if (foundation::Timer::now() > m_pressDeadline) {
            startPendingStandardHandling();
        } else {
            const QPointF moved = event->position() - m_pressPosition;
            // Up to 6 points on both axes still count as a click, so a shift of (6, 6) stays
            // pending and (7, 0) starts a drag. Small moves are swallowed and don't reach the base
            // class.
            if (std::abs(moved.x()) <= dragThreshold && std::abs(moved.y()) <= dragThreshold)
                return;
            startPendingStandardHandling();
        }
    }
    // After a replay the same move goes on to the base class, so the drag begins with this event
    // instead of the next.
    QHeaderView::mouseMoveEvent(event);
}

void BKMultiSortTableHeaderView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_tracking == Tracking::Pending && event->button() == Qt::LeftButton) {
        if (foundation::Timer::now() <= m_pressDeadline) {
            const int column = m_pressedColumn;
            const QPointF position = event->position();
            const Qt::KeyboardModifiers modifiers = m_pressModifiers;
            finishPending();
            // Sorts by the column that was pressed, even if the pointer drifted over a neighbour
            // within the threshold. The position is that of the release and decides between title
            // and creator part.
            clickColumn(column, position, modifiers);
            return;
        }
        // Past the deadline the press is replayed first, so the base class gets a matching press
        // and release.
        startPendingStandardHandling();
    }
    QHeaderView::mouseReleaseEvent(event);
    // Comes after the base class has handled the release, as that is when it may flip its
    // indicator. With another button still down, the restore waits for the last release.
    if (m_tracking == Tracking::Standard && event->buttons() == Qt::NoButton)
        endStandardHandling();
}

void BKMultiSortTableHeaderView::clickColumn(int logicalIndex, const QPointF &position, Qt::KeyboardModifiers modifiers)
{
    std::optional<foundation::SortDescriptor> clicked;
    if (BKMultiSortTableHeaderCell *headerCell = cell(logicalIndex)) {
        const std::optional<qreal> creatorEdge =
            headerCell->leftEdgeOfCreatorStringWithFrame(headerRectOfColumn(logicalIndex));
        // A click exactly on the edge still belongs to the title. If the cell gives an edge but no
        // descriptor, the column's prototype is used below.
        if (creatorEdge && position.x() > *creatorEdge)
            clicked = headerCell->creatorsSortDescriptor();
    }
    if (!clicked)
        clicked = sortDescriptorPrototype(logicalIndex);
    // A column that cannot sort leaves the sort alone.
    if (!clicked)
        return;

    QList<foundation::SortDescriptor> sort = sortDescriptors();
    // Alt edits the list in place, a plain click replaces it. From A, B both ascending, Alt on B
    // gives A, reversed B, and Alt on C appends C. A plain click on A leaves just reversed A, and
    // one on B leaves just B's clicked descriptor, since B wasn't first.
    if (modifiers & Qt::AltModifier) {
        const auto found = std::find_if(sort.begin(), sort.end(), [&](const foundation::SortDescriptor &descriptor) {
            return descriptor.key() == clicked->key();
        });
        if (found != sort.end())
            *found = found->reversedSortDescriptor();
        else
            sort.append(*clicked);
    } else if (!sort.isEmpty() && sort.first().key() == clicked->key()) {
        sort = {sort.first().reversedSortDescriptor()};
    } else {
        sort = {*clicked};
    }
    setSortDescriptors(sort);
}

void BKMultiSortTableHeaderView::rightMouseDown(QMouseEvent *event)
{
    // The provider has to hand out a new heap-allocated menu each time, as the menu deletes itself
    // on closing. popup() returns at once, so nothing here could delete it afterwards.
    QMenu *menu = m_columnsMenu ? m_columnsMenu() : nullptr;
    if (!menu)
        return;
    menu->setFont(TWSystemFont(columnsMenuFontSize));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPosition().toPoint());
}

void BKMultiSortTableHeaderView::contextMenuEvent(QContextMenuEvent *event)
{
    // The press already showed the columns menu; the table's own context menu must not follow.
    event->accept();
}

void BKMultiSortTableHeaderView::enterEvent(QEnterEvent *event)
{
    QHeaderView::enterEvent(event);
    mouseEntered();
}

void BKMultiSortTableHeaderView::leaveEvent(QEvent *event)
{
    QHeaderView::leaveEvent(event);
    mouseExited();
}

void BKMultiSortTableHeaderView::mouseEntered()
{
    setEditButtonIsShown(true, editButtonAnimationDuration);
}

void BKMultiSortTableHeaderView::mouseExited()
{
    setEditButtonIsShown(false, editButtonAnimationDuration);
}

void BKMultiSortTableHeaderView::setEditButtonIsShown(bool shown, double animationDuration)
{
    if (!m_editButton)
        return;
    // With a constant of 0, a 50-wide button and a 300-wide header, the button's left edge is at
    // 250 when shown and at 300, just past the header, when hidden.
    const qreal target = shown ? m_editButtonInitialConstant : m_editButtonInitialConstant + m_editButton->width();
    // A running slide is stopped before a new one starts, or both would keep moving the button.
    if (m_editButtonAnimation) {
        m_editButtonAnimation->stop();
        m_editButtonAnimation->deleteLater();
        m_editButtonAnimation = nullptr;
    }
    if (animationDuration <= 0) {
        setEditButtonConstant(target);
        return;
    }
    m_editButtonAnimation = new QVariantAnimation(this);
    // Starts from the current place, so that leaving in mid-slide turns the button round without a
    // jump.
    m_editButtonAnimation->setStartValue(m_editButtonConstant);
    m_editButtonAnimation->setEndValue(target);
    m_editButtonAnimation->setDuration(int(std::lround(animationDuration * 1000)));
    m_editButtonAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_editButtonAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setEditButtonConstant(value.toReal()); });
    m_editButtonAnimation->start();
}

void BKMultiSortTableHeaderView::setEditButtonConstant(qreal constant)
{
    m_editButtonConstant = constant;
    placeEditButton();
}

void BKMultiSortTableHeaderView::placeEditButton()
{
    if (!m_editButton || !m_editButton->parentWidget())
        return;
    // The button may sit in a different container, so the header's right edge is converted through
    // global coordinates into that container's. Its vertical position is left alone.
    QWidget *container = m_editButton->parentWidget();
    const QPoint headerRight =
        container == this ? QPoint(width(), 0) : container->mapFromGlobal(mapToGlobal(QPoint(width(), 0)));
    const int right = headerRight.x() + int(std::lround(m_editButtonConstant));
    m_editButton->move(right - m_editButton->width(), m_editButton->y());
}

void BKMultiSortTableHeaderView::resizeEvent(QResizeEvent *event)
{
    QHeaderView::resizeEvent(event);
    // The button hangs on the right edge, which a resize moves, so it is placed again even while
    // hidden.
    placeEditButton();
}

bool BKMultiSortTableHeaderView::event(QEvent *event)
{
    const bool handled = QHeaderView::event(event);
    // The new parent is already in place when this event arrives, so the scroll area can be looked
    // up from parentWidget().
    if (event->type() == QEvent::ParentChange)
        viewDidMoveToSuperview();
    return handled;
}
