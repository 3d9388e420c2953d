// The shelf's view styles: switching between list, covers and charts, following the application's style setting
// while shown, the first responder, the style and zoom commands, revealing items and typing in the covers.

#include "TWShelfSourceViewController.h"

#include "ArrayController.h"
#include "NotificationCenter.h"
#include "Popover.h"
#include "ResponderChain.h"
#include "SheetPresenter.h"
#include "StringTable.h"
#include "SystemLog.h"
#include "TWSceneKitBookshelfView.h"
#include "TWShelfChartsView.h"
#include "Timer.h"
#include "UserDefaults.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QWidgetAction>

#include <utility>

namespace {

using Shelf = TWShelfSourceViewController;

// Both halves of the change notice in setShelfSourceViewStyle use this key, and they have to name
// the same one.
const QString shelfSourceViewStyleKey = QStringLiteral("shelfSourceViewStyle");

// A stored style the shelf can show: missing, 0 and values no version wrote read as covers.
int storedStyle(const QString &key, int highest)
{
    // The caller sets the upper bound: with charts as the highest, all three styles pass, while
    // with covers as the highest a stored charts value reads as covers. selectAndScrollToMedia
    // uses the second form to be sure of leaving the charts.
    const qint64 stored = foundation::UserDefaults::standard().integerForKey(key);
    return stored >= Shelf::ListViewStyle && stored <= highest ? int(stored) : int(Shelf::CoversViewStyle);
}

// NoViewStyle is not among these. The three dispatchers below depend on this test, as they use the
// style minus one as an array index.
bool isStyle(int style)
{
    return style >= Shelf::ListViewStyle && style <= Shelf::ChartsViewStyle;
}

// The widget with the keyboard focus in the window of `widget`.
QWidget *firstResponderOfWindowOf(const QWidget *widget)
{
    // A window remembers its focus widget even while it is inactive, so the answer does not depend
    // on which window is in front.
    const QWidget *window = widget ? widget->window() : nullptr;
    return window ? window->focusWidget() : nullptr;
}

// Ties a menu action to the style it stands for, so that validateUserInterfaceItem can tick the
// item of the style on show.
struct StyleCommand {
    const char *action;
    int style;
};
// The strings have to match the names of the action methods below. After a rename on one side
// only, the item would no longer be recognised here and would go to the base class.
constexpr StyleCommand styleCommands[] = {
    {"viewShelfSourceAsList", Shelf::ListViewStyle},
    {"viewShelfSourceAsCovers", Shelf::CoversViewStyle},
    {"viewShelfSourceAsCharts", Shelf::ChartsViewStyle},
};

} // namespace

// The single way from one style to another, NoViewStyle included. The new style is recorded and
// announced first, then the old view resigns, the items are arranged if needed, and the new view
// is set up and shown. Asking for the present style does nothing, which also ends the round trip
// through the user defaults.
void TWShelfSourceViewController::setShelfSourceViewStyle(int style)
{
    if (style == m_shelfSourceViewStyle)
        return;
    if (style != NoViewStyle && !isStyle(style)) {
        foundation::logToSystem(
            QStringLiteral("ERROR: A shelf was asked to show the unknown view style %1").arg(style));
        return;
    }
    // Has to be asked before the style changes, because defaultFirstResponder answers for the
    // current style and would otherwise give the new view.
    QWidget *oldFirstResponder = defaultFirstResponder();
    const bool firstResponderWasDefault =
        oldFirstResponder && firstResponderOfWindowOf(oldFirstResponder) == oldFirstResponder;

    const int oldStyle = m_shelfSourceViewStyle;
    willChangeValueForKey(shelfSourceViewStyleKey);
    // Set before the defaults are written. The write is reported back to viewDidBecomeVisible's
    // handler, which calls this method again and must find the style already in place to stop
    // there.
    m_shelfSourceViewStyle = style;
    foundation::UserDefaults &defaults = foundation::UserDefaults::standard();
    if (style != NoViewStyle) {
        defaults.setObjectForKey(style, TWShelfSourceViewStyleDefaultsKey);
        // Charts are left out of the second key, so it still holds the list or the covers when
        // selectAndScrollToMedia needs a style that can show a selection. Going from list to
        // charts stores charts in the first key and leaves list in this one.
        if (style != ChartsViewStyle)
            defaults.setObjectForKey(style, TWNonChartsShelfSourceViewStyleDefaultsKey);
    }
    didChangeValueForKey(shelfSourceViewStyleKey);

    // A shelf that is just appearing comes from NoViewStyle and has no old view to resign; one
    // that is going away skips the setup further down for the same reason.
    if (isStyle(oldStyle))
        resignStyle(oldStyle);
    // A rearrange still waiting on the timer is dropped, since the next step sees to the arranging
    // at once.
    invalidateRearrangeTimer();
    // The flag spares one arranging: if the items were arranged since loading, this switch only
    // clears it, and the next switch arranges again. Without a controller the flag is left as it
    // is.
    if (m_shelfMediaArrayController && !std::exchange(m_shelfMediaArrangedSinceLoad, false))
        m_shelfMediaArrayController->rearrangeObjects();
    if (isStyle(style)) {
        // Setup comes before showing, as the second step works on the view that the first one
        // prepares.
        awakeStyle(style);
        styleDidBecomeVisible(style);
    }
    // Comes after the new view is in place, because the scrolling is meant for the style now on
    // show and not the one just left.
    scrollMediaAtIndexesToVisible(shelfMediaSelectionIndexes());
    positionWhyNoMediaView();

    // The keyboard moves along only when it was on the old style's view (not, say, in the search field).
    if (firstResponderWasDefault) {
        if (QWidget *responder = defaultFirstResponder())
            responder->setFocus(Qt::OtherFocusReason);
    }
}

// Passes the end of a style to the method of its view. It takes the style as an argument because
// the member already holds the new one when this runs.
void TWShelfSourceViewController::resignStyle(int style)
{
    // The entries follow the numbers of the styles, list, covers, charts, starting at 1. A style
    // added or moved has to be changed in the same place in all three of these tables.
    static constexpr void (TWShelfSourceViewController::*operations[])() = {
        &TWShelfSourceViewController::mediaTableViewDidResignVisible,
        &TWShelfSourceViewController::sceneKitBookshelfViewDidResignVisible,
        &TWShelfSourceViewController::chartsWebViewDidResignVisible,
    };
    if (isStyle(style))
        (this->*operations[style - 1])();
}

// Runs on each switch to a style and not just the first, so the methods called have to cope with
// repeats, as awakeMediaTableView does with its flag.
void TWShelfSourceViewController::awakeStyle(int style)
{
    static constexpr void (TWShelfSourceViewController::*operations[])() = {
        &TWShelfSourceViewController::awakeMediaTableView,
        &TWShelfSourceViewController::awakeSceneKitBookshelf,
        &TWShelfSourceViewController::awakeChartsWebView,
    };
    if (isStyle(style))
        (this->*operations[style - 1])();
}

// Called right after awakeStyle for the same style, for the work that each appearance needs anew,
// such as the list's columns and observers.
void TWShelfSourceViewController::styleDidBecomeVisible(int style)
{
    static constexpr void (TWShelfSourceViewController::*operations[])() = {
        &TWShelfSourceViewController::mediaTableViewDidBecomeVisible,
        &TWShelfSourceViewController::sceneKitBookshelfViewDidBecomeVisible,
        &TWShelfSourceViewController::chartsWebViewDidBecomeVisible,
    };
    if (isStyle(style))
        (this->*operations[style - 1])();
}

// Connects the shelf to the application's style and starts the observers it needs while on screen.
// viewWillResignVisible undoes each of these, so the two have to be kept in step.
void TWShelfSourceViewController::viewDidBecomeVisible()
{
    TWSourceViewController::viewDidBecomeVisible();

    // The shelf takes the application's style now and follows every later change of it, whoever makes it; its
    // own changes come back here and find the style already set.
    const auto takeStyleFromDefaults = [this] {
        setShelfSourceViewStyle(storedStyle(TWShelfSourceViewStyleDefaultsKey, ChartsViewStyle));
    };
    // Ends a connection left from an earlier appearance, so that two calls in a row do not leave
    // two handlers behind.
    disconnect(m_globalShelfViewStyleObserver);
    m_globalShelfViewStyleObserver = connect(&foundation::UserDefaults::standard(), &foundation::UserDefaults::changed,
                                             this, [takeStyleFromDefaults](const QString &key) {
                                                 // The signal reports changes to other defaults too,
                                                 // among them the row size this shelf writes itself,
                                                 // so the key is checked first.
                                                 if (key == TWShelfSourceViewStyleDefaultsKey)
                                                     takeStyleFromDefaults();
                                             });
    takeStyleFromDefaults();

    installRearrangeObservers();

    // The details popover never stays above a sheet.
    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    if (m_closeDetailsBeforeSheetAppearsObserver)
        center.removeObserver(m_closeDetailsBeforeSheetAppearsObserver);
    // Looked up at each appearance, so the observer is tied to the window the shelf is in at that
    // time.
    QWidget *window = view() ? view()->window() : nullptr;
    m_closeDetailsBeforeSheetAppearsObserver =
        center.addObserver(appkit::WindowWillBeginSheetNotification, window, [this](const foundation::Notification &) {
            if (m_detailsPopover && m_detailsPopover->isShown())
                m_detailsPopover->performClose();
        });
}

// Stops the shelf from following the application before its style is taken away. Observers and the
// timer go first, so none of them can act on a shelf that no longer shows a view.
void TWShelfSourceViewController::viewWillResignVisible()
{
    TWSourceViewController::viewWillResignVisible();
    disconnect(m_globalShelfViewStyleObserver);
    m_globalShelfViewStyleObserver = {};
    removeRearrangeObservers();
    if (m_closeDetailsBeforeSheetAppearsObserver)
        foundation::NotificationCenter::defaultCenter().removeObserver(m_closeDetailsBeforeSheetAppearsObserver);
    // Zero marks that no observer is registered, which viewDidBecomeVisible tests before it
    // removes one.
    m_closeDetailsBeforeSheetAppearsObserver = 0;
    invalidateRearrangeTimer();
    // The style view resigns; the application's style stays as it was for the next shelf.
    setShelfSourceViewStyle(NoViewStyle);
}

// The view that should have the keyboard in the current style, or null when the shelf shows none.
// The result changes with the style, so setShelfSourceViewStyle asks once before the change and
// once after it.
QWidget *TWShelfSourceViewController::defaultFirstResponder()
{
    switch (m_shelfSourceViewStyle) {
    case ListViewStyle:
        return mediaTableView();
    case CoversViewStyle:
        return sceneView();
    case ChartsViewStyle:
        return chartsWebView();
    default:
        return nullptr;
    }
}

// Like its two neighbours, this goes through the common setter, which also stores the style, so
// other shelves on screen follow the command.
void TWShelfSourceViewController::viewShelfSourceAsList(QObject *sender)
{
    Q_UNUSED(sender);
    setShelfSourceViewStyle(ListViewStyle);
}

void TWShelfSourceViewController::viewShelfSourceAsCovers(QObject *sender)
{
    Q_UNUSED(sender);
    setShelfSourceViewStyle(CoversViewStyle);
}

void TWShelfSourceViewController::viewShelfSourceAsCharts(QObject *sender)
{
    Q_UNUSED(sender);
    setShelfSourceViewStyle(ChartsViewStyle);
}

void TWShelfSourceViewController::takeNormalizedZoom(QObject *sender)
{
    Q_UNUSED(sender);
    // The slider is re-targeted at the list or the covers while the menu shows; reaching the shelf is a mistake in
    // that wiring, which must not take the window down with it.
    foundation::logToSystem(QStringLiteral("ERROR: takeNormalizedZoom: reached the shelf \"%1\" instead of the zoom "
                                           "slider's view")
                                .arg(title()));
}

// Builds the item switched off and tied to no shelf. validateUserInterfaceItem later finds the
// label and slider as direct children of the item's widget, so wrapping them in a further widget
// would hide them from it.
QAction *TWShelfSourceViewController::makeZoomMenuItem(QMenu *menu)
{
    auto *item = new QWidgetAction(menu);
    // Made without a parent because the action takes ownership of it in setDefaultWidget below.
    auto *view = new QWidget;
    auto *layout = new QHBoxLayout(view);
    layout->setContentsMargins(20, 4, 12, 4);
    auto *label = new QLabel(foundation::localizedString(QStringLiteral("Bookshelf Zoom:")), view);
    auto *slider = new QSlider(Qt::Horizontal, view);
    slider->setMinimumWidth(120);
    slider->setAccessibleName(foundation::localizedString(QStringLiteral("Zoom")));
    label->setBuddy(slider);
    layout->addWidget(label);
    layout->addWidget(slider, 1);
    // Both stay disabled until a shelf showing the list or the covers validates the item.
    label->setEnabled(false);
    slider->setEnabled(false);
    item->setDefaultWidget(view);
    menu->addAction(item);
    return item;
}

// Answers for the three style commands by ticking the current one, and for the zoom item by aiming
// its slider at this shelf's view. Any other action is left to the base class.
bool TWShelfSourceViewController::validateUserInterfaceItem(appkit::UserInterfaceItem &item)
{
    const QByteArray action = appkit::ResponderChain::methodName(item.action);
    for (const StyleCommand &command : styleCommands) {
        if (action == command.action) {
            item.state = m_shelfSourceViewStyle == command.style ? Qt::Checked : Qt::Unchecked;
            return true;
        }
    }
    if (action != "takeNormalizedZoom")
        return TWSourceViewController::validateUserInterfaceItem(item);

    // Charts have no size to set, and neither has a shelf without a style, so the zoom item is
    // disabled for them.
    const int style = m_shelfSourceViewStyle;
    if (style != ListViewStyle && style != CoversViewStyle)
        return false;
    auto *menuItem = qobject_cast<QWidgetAction *>(item.sender.data());
    QWidget *itemView = menuItem ? menuItem->defaultWidget() : nullptr;
    // An item without a widget of its own has nothing to prepare but is still a valid command in
    // these styles.
    if (!itemView)
        return true;
    // Keeps the label with the colour it had before, for the timer below to put back. The pointer
    // is guarded because the menu may be gone by then.
    struct RememberedLabel {
        QPointer<QLabel> label;
        QColor color;
    };
    QList<RememberedLabel> labels;
    QList<QPointer<QSlider>> sliders;
    for (QWidget *subview : itemView->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (auto *label = qobject_cast<QLabel *>(subview)) {
            label->setEnabled(true);
            QPalette palette = label->palette();
            // The old colour has to be noted before the next line replaces it with the
            // application's normal text colour.
            labels.append({label, palette.color(QPalette::WindowText)});
            palette.setColor(QPalette::WindowText, QApplication::palette(label).color(QPalette::WindowText));
            label->setPalette(palette);
            label->setText(foundation::localizedString(style == ListViewStyle ? QStringLiteral("Table Row Size:")
                                                                              : QStringLiteral("Bookshelf Zoom:")));
        } else if (auto *slider = qobject_cast<QSlider *>(subview)) {
            slider->setEnabled(true);
            // The same slider serves both styles, so it is set up afresh at each validation: in
            // the list it has the three steps of the row size, in the covers it drives their zoom.
            if (style == ListViewStyle)
                configureZoomSliderForMediaTableView(slider);
            else
                configureZoomSliderForSceneKitBookshelf(slider);
            sliders.append(slider);
        }
    }
    // Once the menu has closed the control goes quiet again, tied to no shelf.
    foundation::Timer::scheduledTimer(foundation::Timer::Duration(0), false, [labels, sliders] {
        // The lists are captured by value, since this runs after the method has returned, and each
        // widget is tested because it may have been deleted in the meantime.
        for (const RememberedLabel &remembered : labels) {
            if (!remembered.label)
                continue;
            remembered.label->setEnabled(false);
            QPalette palette = remembered.label->palette();
            palette.setColor(QPalette::WindowText, remembered.color);
            remembered.label->setPalette(palette);
        }
        for (const QPointer<QSlider> &slider : sliders) {
            if (!slider)
                continue;
            slider->setEnabled(false);
            // Removes each receiver of the value, so moving the slider no longer reaches this
            // shelf. The next validation connects it again.
            QObject::disconnect(slider, &QSlider::valueChanged, nullptr, nullptr);
        }
    });
    return true;
}

// Reveals the given media as far as this shelf holds them. The order matters: first a style that
// can show a selection, then a filter that lets the items through, then the selection, and last
// the scrolling.
void TWShelfSourceViewController::selectAndScrollToMedia(const TWMediaList &media)
{
    const TWMediaList onShelf = mediaOnSourceInMedia(media);
    // With nothing to reveal, the shelf keeps its style, filter and selection.
    if (onShelf.isEmpty())
        return;
    // Charts select nothing: revealing goes back to the list or the covers, whichever was used last.
    if (m_shelfSourceViewStyle == ChartsViewStyle)
        setShelfSourceViewStyle(storedStyle(TWNonChartsShelfSourceViewStyleDefaultsKey, CoversViewStyle));
    // Comes before selecting, because an item the filter hides is not among the arranged ones and
    // would have no index to select or scroll to.
    changeFilterMediaTypeToIncludeMedia(onShelf);
    setSelectedMedia(onShelf);
    // The indexes are read only now, since changing the filter can shift them.
    scrollMediaAtIndexesToVisible(shelfMediaSelectionIndexes());
    if (m_shelfSourceViewStyle == CoversViewStyle)
        flashSelectedSceneKitMediumNodes();
}
