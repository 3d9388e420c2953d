/*
 * Runs one row of the source list: it joins a source, an outline view and a cell view, and lays
 * out the editing controls around them. Setting a source replaces the observers that keep
 * tooltips, toggle binding, disclosure button and trailing width current. The outline view's
 * transition value goes through setEditingTransitionValue, which derives visibility and two
 * offsets that layoutSubviews turns into geometry. Source, outline view and cell may arrive in
 * different orders, so the setters tolerate absent partners and later ones reapply stored state.
 * Observers capture the row itself, so they must be invalidated before it goes away.
 */
#include "TWSourceListTableRowView.h"

#include "KeyValueBinding.h"
#include "ObservationToken.h"
#include "StringTable.h"
#include "TWExpectImageNamed.h"
#include "TWGhostSourceBox.h"
#include "TWSlidingToggleView.h"
#include "TWSourceListCellView.h"
#include "TWSourceListGrabberImageView.h"
#include "TWSourceListOutlineView.h"
#include "TWSourceListOutlineViewDelegate.h"
#include "TWSourceViewController.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtWidgets/QToolButton>

#include <cmath>
#include <limits>

namespace {

// The interface's constants, in points.
constexpr double initialDeleteButtonLeading = 3;
// Gap between the trailing control and the row's right edge once the transition reaches 1; smaller
// transition values shrink it and then turn it negative.
constexpr double initialTrailingControls = 6;
constexpr int deleteButtonSide = 16;
constexpr int disclosureSide = 14;

// The rounded box behind a row in editing mode; its colours follow the selection.
class EditingModeBackgroundBox : public QWidget {
public:
    explicit EditingModeBackgroundBox(QWidget *parent) : QWidget(parent)
    {
        // The box covers almost the whole row, so mouse events have to pass through it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setColors(const QColor &fill, const QColor &border)
    {
        m_fill = fill;
        m_border = border;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        // The half-point inset centres the one-point border on pixel centres and keeps the whole
        // stroke inside the widget. A 100 by 24 box is traced from 0.5 to 99.5 across and from 0.5
        // to 23.5 down.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.fillPath(box, m_fill);
        painter.setPen(QPen(m_border, 1));
        painter.drawPath(box);
    }

private:
    QColor m_fill = Qt::transparent;
    QColor m_border = Qt::gray;
};

} // namespace

// Siblings made later stack higher in Qt, so the order in which the children are created puts the
// background box below the buttons, handle and toggle. The transition value starts as NaN, meaning
// that no value has been given yet, which lets setCellView and setEditingTransitionValue tell this
// state from a real 0.
TWSourceListTableRowView::TWSourceListTableRowView(Kind kind, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_editingModeBackgroundBox(new EditingModeBackgroundBox(this)),
      m_deleteButton(new QToolButton(this)), m_dragHandle(new TWSourceListGrabberImageView(this)),
      m_toggleView(new TWSlidingToggleView(this)), m_disclosureButton(new QToolButton(this)),
      m_editingTransitionValue(std::numeric_limits<double>::quiet_NaN()),
      m_deleteButtonLeading(initialDeleteButtonLeading), m_trailingControls(initialTrailingControls)
{
    setAttribute(Qt::WA_Hover);
    if (kind == Kind::Ghost) {
        m_ghostBox = new TWGhostSourceBox(this);
        // The ghost box is created after the controls and would cover them if it were not lowered.
        m_ghostBox->lower();
    }
    // Box, delete button, handle and toggle start hidden; setEditingTransitionValue shows them
    // once there is a source and a value above 0.
    m_editingModeBackgroundBox->hide();
    m_deleteButton->setIcon(
        QPixmap::fromImage(TWExpectImageNamed::imageNamed(QStringLiteral("SourceListDeleteButton"), true)));
    m_deleteButton->setIconSize({deleteButtonSide, deleteButtonSide});
    m_deleteButton->setAutoRaise(true);
    m_deleteButton->setFocusPolicy(Qt::NoFocus);
    m_deleteButton->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; }"));
    m_deleteButton->hide();
    connect(m_deleteButton, &QToolButton::clicked, this, &TWSourceListTableRowView::userPressedDelete);
    m_dragHandle->setTableRowView(this);
    m_dragHandle->hide();
    m_toggleView->hide();
    m_disclosureButton->setAutoRaise(true);
    m_disclosureButton->setFocusPolicy(Qt::NoFocus);
    m_disclosureButton->setArrowType(Qt::DownArrow);
    m_disclosureButton->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; }"));
    m_disclosureButton->hide();
    connect(m_disclosureButton, &QToolButton::clicked, this, &TWSourceListTableRowView::toggleExpansion);
    // Gives the background box its unselected colours; until this call it holds only its member
    // defaults.
    updateForSelectionState();
}

// The observer callbacks hold a plain pointer to this row, so they are invalidated while its
// members still exist.
TWSourceListTableRowView::~TWSourceListTableRowView()
{
    dropObservers();
    unbindEditingTransitionValue();
}

// Invalidates each token explicitly instead of relying on the list to release it, as the tokens
// are shared pointers and another holder could keep one alive.
void TWSourceListTableRowView::dropObservers()
{
    for (const auto &observer : std::as_const(m_observers))
        observer->invalidate();
    m_observers.clear();
}

// Moves the row to another source, or to none when given null. The old observers go first and
// m_sourceViewController is replaced before new ones register, so callbacks that run during
// registration already read the new source.
void TWSourceListTableRowView::setSourceViewController(TWSourceViewController *source)
{
    dropObservers();
    m_sourceViewController = source;
    if (m_cellView && source)
        m_cellView->setObjectValue(source);
    if (source) {
        // The callbacks capture only the row and read the source through its guarded pointer, so
        // they check it for null before fetching a title.
        auto watch = [this, source](const char *key, foundation::KeyValueObservingOptions options,
                                    std::function<void()> action) {
            m_observers.append(
                source->observe(QString::fromLatin1(key), options,
                                [action = std::move(action)](const foundation::KeyValueChange &) { action(); }));
        };
        // Initial asks for one call at registration, which sets up the toggle binding and the
        // tooltips without separate code. The keys watched without it are covered by the calls at
        // the end of this method.
        const foundation::KeyValueObservingOptions initial = foundation::KeyValueObservingOption::Initial;
        watch("visibleChildSources", {}, [this] { updateDisclosureButtonHiddenState(); });
        watch("canBeToggled", initial, [this] {
            updateToggleBinding();
            emit widthOfTrailingControlsChanged();
        });
        // Reordering decides both which trailing control counts for the width and whether the
        // handle shows, so the current transition value is applied again to recompute the offset
        // and the visibility.
        watch("isReorderableByUser", {}, [this] {
            emit widthOfTrailingControlsChanged();
            setEditingTransitionValue(m_editingTransitionValue);
        });
        watch("humanReadableTitleForDelete", initial, [this] {
            if (m_sourceViewController)
                m_deleteButton->setToolTip(m_sourceViewController->humanReadableTitleForDelete());
        });
        watch("humanReadableTitleForReorder", initial, [this] {
            if (m_sourceViewController)
                m_dragHandle->setToolTip(m_sourceViewController->humanReadableTitleForReorder());
        });
    } else {
        // With no source there are no observers to trigger this, so the binding to the previous
        // source is removed directly.
        updateToggleBinding();
    }
    updateDisclosureButtonHiddenState();
    emit widthOfTrailingControlsChanged();
}

// Uses size hints rather than current widths, so the answer does not depend on whether the
// controls have been laid out. A source that is both reorderable and toggleable counts with the
// handle's width.
double TWSourceListTableRowView::widthOfTrailingControls() const
{
    if (!m_sourceViewController)
        return 0;
    if (m_sourceViewController->isReorderableByUser())
        return m_dragHandle->sizeHint().width();
    if (m_sourceViewController->canBeToggled())
        return m_toggleView->sizeHint().width();
    return 0;
}

// Applies a point of the slide between normal mode (0) and editing mode (1). The value is stored
// even when it is NaN or there is no source; callers later pass the stored value in again, so a
// row that gets its source late still catches up.
void TWSourceListTableRowView::setEditingTransitionValue(double t)
{
    m_editingTransitionValue = t;
    TWSourceViewController *source = m_sourceViewController;
    if (std::isnan(t) || !source)
        return;
    // Group rows and ghost rows never get the box. paintEvent checks whether this box is hidden,
    // so this line also decides who draws the selection.
    m_editingModeBackgroundBox->setVisible(t > 0 && m_kind == Kind::Standard && !m_groupRowStyle);
    m_deleteButton->setVisible(t > 0 && source->isDeletableByUser());
    // Interpolates from one button width left of the row to the resting inset. With a width of 16
    // the offset is -16 at 0, -6.5 at 0.5 and 3 at 1.
    m_deleteButtonLeading = initialDeleteButtonLeading * t - m_deleteButton->width() * (1 - t);
    m_dragHandle->setVisible(t > 0 && source->isReorderableByUser());
    // Dragging needs exactly 1, so a handle that is still sliding cannot start a reorder.
    m_dragHandle->setAllowsDragging(t == 1);
    m_toggleView->setVisible(t > 0 && source->canBeToggled());
    // This is the distance from the control's right edge to the row's right edge. For a control 20
    // wide it is -20 at 0, just outside the row, then -7 at 0.5 and 6 at 1.
    m_trailingControls = initialTrailingControls * t - (1 - t) * widthOfTrailingControls();
    if (m_cellView)
        m_cellView->setEditingTransitionValue(t);
    updateDisclosureButtonHiddenState();
    layoutSubviews();
    update();
}

// Drops any earlier connection first, so the row follows at most one outline view. The signal
// reports only later changes, hence the direct call with the current value; passing null just
// unbinds.
void TWSourceListTableRowView::bindEditingTransitionValue(TWSourceListOutlineView *outlineView)
{
    unbindEditingTransitionValue();
    if (!outlineView)
        return;
    m_transitionConnection = connect(outlineView, &TWSourceListOutlineView::editingTransitionValueChanged, this,
                                     &TWSourceListTableRowView::setEditingTransitionValue);
    setEditingTransitionValue(outlineView->editingTransitionValue());
}

// Stops following but keeps the last value, so the controls stay where they are. Clearing the
// handle makes isEditingTransitionValueBound answer false.
void TWSourceListTableRowView::unbindEditingTransitionValue()
{
    if (m_transitionConnection)
        disconnect(m_transitionConnection);
    m_transitionConnection = {};
}

// The old view's connections are cut before the new view is stored, so a row does not react to two
// views.
void TWSourceListTableRowView::setOutlineView(TWSourceListOutlineView *outlineView)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_outlineConnections))
        disconnect(connection);
    m_outlineConnections.clear();
    m_outlineView = outlineView;
    if (outlineView) {
        // These signals fire for any row of the tree, so the update looks up this row's own index
        // rather than using the one the signal carries.
        m_outlineConnections << connect(outlineView, &QTreeView::expanded, this,
                                        &TWSourceListTableRowView::updateDisclosureButtonHiddenState);
        m_outlineConnections << connect(outlineView, &QTreeView::collapsed, this,
                                        &TWSourceListTableRowView::updateDisclosureButtonHiddenState);
    }
    updateDisclosureButtonHiddenState();
}

// Replaces the cell and takes ownership of the new one. The old cell is removed through the event
// loop, not at once. A widget of another type is deleted and the row is left without a cell.
// Otherwise the cell receives all state the row gathered earlier: size style, background, source
// and transition value.
void TWSourceListTableRowView::setCellView(QWidget *cellView)
{
    if (m_cellView)
        m_cellView->deleteLater();
    m_cellView = qobject_cast<TWSourceListCellView *>(cellView);
    if (!m_cellView) {
        delete cellView;
        return;
    }
    // Must come before stackUnder, which works only between siblings. Reparenting also hides a
    // widget, which is why show() follows.
    m_cellView->setParent(this);
    m_cellView->setRowSizeStyle(m_rowSizeStyle);
    m_cellView->setDarkBackground(hasDarkInteriorBackground());
    m_cellView->setObjectValue(m_sourceViewController);
    m_cellView->show();
    // Above the backgrounds, below the controls.
    m_cellView->stackUnder(m_deleteButton);
    // NaN means no transition value has arrived yet, so the cell keeps its own starting state.
    if (!std::isnan(m_editingTransitionValue))
        m_cellView->setEditingTransitionValue(m_editingTransitionValue);
    layoutSubviews();
}

// Detaches only the cell from the source; the row keeps its source and observers.
void TWSourceListTableRowView::clearCellObjectValues()
{
    if (m_cellView)
        m_cellView->setObjectValue(nullptr);
}

void TWSourceListTableRowView::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    updateForSelectionState();
    update();
}

void TWSourceListTableRowView::setGroupRowStyle(bool groupRowStyle)
{
    m_groupRowStyle = groupRowStyle;
    updateDisclosureButtonHiddenState();
    layoutSubviews();
}

// The style is remembered as well as passed on, so a cell set later gets it in setCellView.
// updateGeometry is needed because sizeHint derives the height from it.
void TWSourceListTableRowView::setRowSizeStyle(int rowSizeStyle)
{
    m_rowSizeStyle = rowSizeStyle;
    if (m_cellView)
        m_cellView->setRowSizeStyle(rowSizeStyle);
    updateGeometry();
}

QSize TWSourceListTableRowView::sizeHint() const
{
    return {120, TWSourceListOutlineView::rowHeightForStyle(
                     static_cast<TWSourceListOutlineView::RowSizeStyle>(m_rowSizeStyle))};
}

// A request to show is turned into a hide while the source is being dragged. Nothing is
// remembered, so the row reappears only when setVisible(true) is called again after the drag.
void TWSourceListTableRowView::setVisible(bool visible)
{
    QWidget::setVisible(visible && !(m_sourceViewController && m_sourceViewController->isDraggingToReorder()));
}

void TWSourceListTableRowView::userPressedDelete()
{
    if (m_sourceViewController)
        m_sourceViewController->userRequestsDelete();
}

// Recolours the box even while it is hidden, so it already has the right colours when editing mode
// shows it.
void TWSourceListTableRowView::updateForSelectionState()
{
    auto *box = static_cast<EditingModeBackgroundBox *>(m_editingModeBackgroundBox);
    if (m_selected)
        box->setColors(QColor::fromRgbF(0.378, 0.561, 0.925, 1.0), Qt::white);
    else
        box->setColors(Qt::transparent, QColor::fromRgbF(0.5, 0.5, 0.5, 1.0));
    if (m_cellView)
        m_cellView->setDarkBackground(hasDarkInteriorBackground());
}

// Only a source with visible children can have the button, and the outline view's delegate may
// still veto it. Without an outline view the arrow keeps its last direction, as there is no
// expansion state to ask for.
void TWSourceListTableRowView::updateDisclosureButtonHiddenState()
{
    TWSourceViewController *source = m_sourceViewController;
    bool shown = source && !source->visibleChildSources().isEmpty();
    if (shown && m_outlineView) {
        if (TWSourceListOutlineViewDelegate *delegate = m_outlineView->sourceListDelegate())
            shown = delegate->outlineViewShouldShowOutlineCellForItem(m_outlineView, source);
        const QModelIndex index = m_outlineView->indexForSource(source);
        m_disclosureButton->setArrowType(m_outlineView->isExpanded(index) ? Qt::DownArrow : Qt::RightArrow);
    }
    m_disclosureButton->setVisible(shown);
    // The name states what a click will do, so it is the opposite of the current state: a down
    // arrow, meaning expanded, reads "Hide".
    m_disclosureButton->setAccessibleName(foundation::localizedString(
        m_disclosureButton->arrowType() == Qt::DownArrow ? QStringLiteral("Hide") : QStringLiteral("Show")));
}

// Changes only the tree. The arrow follows through the expanded and collapsed signals connected in
// setOutlineView.
void TWSourceListTableRowView::toggleExpansion()
{
    if (!m_outlineView || !m_sourceViewController)
        return;
    const QModelIndex index = m_outlineView->indexForSource(m_sourceViewController);
    m_outlineView->setExpanded(index, !m_outlineView->isExpanded(index));
}

// Binds the toggle to the source's toggledValue while the source can be toggled, and removes the
// binding otherwise.
void TWSourceListTableRowView::updateToggleBinding()
{
    TWSourceViewController *target =
        m_sourceViewController && m_sourceViewController->canBeToggled() ? m_sourceViewController.data() : nullptr;
    // This exit needs an existing binding to the right source. Without a binding the method runs
    // on to the end, so a source that cannot be toggled still gets the transition value applied.
    if (m_toggleBinding && m_toggleBoundSource == target)
        return;
    // The old binding is deleted before a new one is made, so the toggle is not tied to two
    // sources.
    if (m_toggleBinding) {
        delete m_toggleBinding;
        m_toggleBoundSource = nullptr;
    }
    if (target) {
        m_toggleBinding =
            appkit::KeyValueBinding::bind(m_toggleView, "boolValue", target, QStringLiteral("toggledValue"));
        m_toggleBoundSource = target;
    }
    setEditingTransitionValue(m_editingTransitionValue);
}

void TWSourceListTableRowView::paintEvent(QPaintEvent *)
{
    // In editing mode the background box shows the selection.
    if (!m_selected || m_groupRowStyle || m_kind == Kind::Ghost || !m_editingModeBackgroundBox->isHidden())
        return;
    QPainter painter(this);
    // The selection is a stronger blue while the outline view has keyboard focus and a duller one
    // otherwise.
    const bool focused = m_outlineView && m_outlineView->hasFocus();
    painter.fillRect(rect(), focused ? QColor::fromRgbF(0.22, 0.46, 0.84) : QColor::fromRgbF(0.55, 0.62, 0.74));
}

void TWSourceListTableRowView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

// Places the children from the row's size and the two stored offsets. It runs on every resize and
// whenever an offset, the group style or the cell changes, and it must not compute the offsets
// itself.
void TWSourceListTableRowView::layoutSubviews()
{
    const int w = width();
    const int h = height();
    m_editingModeBackgroundBox->setGeometry(rect().adjusted(2, 1, -2, -1));
    if (m_ghostBox)
        m_ghostBox->setGeometry(rect().adjusted(6, 0, -6, 0));
    if (m_cellView)
        m_cellView->setGeometry(rect());
    // Integer division drops the half point: a row 25 high puts the 16-point button at y = 4.
    m_deleteButton->setGeometry(static_cast<int>(std::lround(m_deleteButtonLeading)), (h - deleteButtonSide) / 2,
                                deleteButtonSide, deleteButtonSide);
    const QSize handle = m_dragHandle->sizeHint();
    // With a row 200 wide, a handle 20 wide and an offset of 6, the handle starts at x = 174 and
    // ends at 194. The toggle below uses the same offset with its own width.
    m_dragHandle->setGeometry(static_cast<int>(std::lround(w - m_trailingControls - handle.width())),
                              (h - handle.height()) / 2, handle.width(), handle.height());
    const QSize toggle = m_toggleView->sizeHint();
    m_toggleView->setGeometry(static_cast<int>(std::lround(w - m_trailingControls - toggle.width())),
                              (h - toggle.height()) / 2, toggle.width(), toggle.height());
    // Vertically centred on the row.
    const int disclosureX = m_groupRowStyle ? w - disclosureSide - 6 : 0;
    // Under the default rounding mode rint takes halves to the even number: a height of 25 gives
    // 5.5 and so y = 6, while 23 gives 4.5 and so y = 4.
    m_disclosureButton->setGeometry(disclosureX, static_cast<int>(std::rint(h / 2.0 - disclosureSide / 2.0)),
                                    disclosureSide, disclosureSide);
}

TWSourceViewController *TWSourceListTableRowView::sourceViewController() const
{
    return m_sourceViewController;
}

TWSourceListOutlineView *TWSourceListTableRowView::outlineView() const
{
    return m_outlineView;
}

TWSourceListCellView *TWSourceListTableRowView::cellView() const
{
    return m_cellView;
}
