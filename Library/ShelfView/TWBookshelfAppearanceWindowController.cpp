/*
 * Keeps a small tool window in step with the shelf that a library document displays, and writes
 * edits made there back to that shelf's bookshelf view. An observation of the document's displayed
 * source sets the current shelf. The current view is derived from that shelf and its view style,
 * so a change to either reaches a second observation, which refills the fields. Edits go the other
 * way, from a spin box through the viewValues table to a setter of the view. The first observation
 * starts in the constructor and ends when the library window closes; the second starts once the
 * window is built.
 */
#include "TWBookshelfAppearanceWindowController.h"

#include "BKBarcodeConstants.h"
#include "Dispatch.h"
#include "KeyValueChange.h"
#include "LibraryDocument.h"
#include "ObservationToken.h"
#include "StringTable.h"
#include "TWSceneKitBookshelfView.h"
#include "TWShelfSourceViewController.h"
#include "Transaction.h"

#include <QtCore/QEvent>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>

namespace {

const QString CurrentShelfSourceKey = QStringLiteral("currentShelfSource");
const QString CurrentBookshelfViewKey = QStringLiteral("currentBookshelfView");

// A value of the bookshelf view the window edits; camera values re-aim the camera once set.
struct ViewValue {
    // Also the object name of the spin box, by which updateWindow() finds the field again, so it
    // must be unique in the table.
    const char *name;
    const char *label;
    double (TWSceneKitBookshelfView::*get)() const;
    void (TWSceneKitBookshelfView::*set)(double);
    bool movesCamera;
    double minimum, maximum, step;
};

const ViewValue viewValues[] = {
    {"normalizedZoom", "Zoom:", &TWSceneKitBookshelfView::normalizedZoom, &TWSceneKitBookshelfView::setNormalizedZoom,
     false, 0.0, 1.0, 0.01},
    {"yFovConstant", "Field of view (°):", &TWSceneKitBookshelfView::yFovConstant,
     &TWSceneKitBookshelfView::setYFovConstant, true, 0.0, 180.0, 0.5},
    {"yFovMultiplier", "Field of view per inch (°):", &TWSceneKitBookshelfView::yFovMultiplier,
     &TWSceneKitBookshelfView::setYFovMultiplier, true, -10.0, 10.0, 0.001},
    {"zDistanceMinimum", "Nearest distance (in):", &TWSceneKitBookshelfView::zDistanceMinimum,
     &TWSceneKitBookshelfView::setZDistanceMinimum, true, 0.0, 2000.0, 1.0},
    {"zDistanceMultiplier", "Distance range (in):", &TWSceneKitBookshelfView::zDistanceMultiplier,
     &TWSceneKitBookshelfView::setZDistanceMultiplier, true, 0.0, 2000.0, 1.0},
    {"omniLightVerticalOffsetFactor", "Light height:", &TWSceneKitBookshelfView::omniLightVerticalOffsetFactor,
     &TWSceneKitBookshelfView::setOmniLightVerticalOffsetFactor, false, -10.0, 10.0, 0.01},
    {"omniLightZFactor", "Light distance:", &TWSceneKitBookshelfView::omniLightZFactor,
     &TWSceneKitBookshelfView::setOmniLightZFactor, false, -10.0, 10.0, 0.01},
};

} // namespace

TWBookshelfAppearanceWindowController::TWBookshelfAppearanceWindowController(LibraryDocument *libraryDocument)
    : QObject(libraryDocument), m_libraryDocument(libraryDocument),
      m_machineModelIdentifier(BKBarcodeConstants::machineModelFromFirmware())
{
    // Without a document nothing is observed or filtered; the window can still be built and then
    // shows no shelf.
    if (!libraryDocument)
        return;
    const QPointer<TWBookshelfAppearanceWindowController> weakSelf(this);
    // Initial asks for a call at registration, so a shelf already on display is picked up without
    // waiting for a change.
    m_displayedSourceObserver = libraryDocument->observe(
        QStringLiteral("displayedSource"), foundation::KeyValueObservingOption::Initial,
        [weakSelf](const foundation::KeyValueChange &) {
            if (!weakSelf || !weakSelf->m_libraryDocument)
                return;
            const auto &source = weakSelf->m_libraryDocument->displayedSource();
            // The cast gives null for a source that is not a shelf, so switching to one clears the
            // current shelf.
            weakSelf->setCurrentShelfSource(qobject_cast<TWShelfSourceViewController *>(source.get()));
        });
    m_libraryWindow = libraryDocument->windowForSheet();
    if (m_libraryWindow)
        m_libraryWindow->installEventFilter(this);
}

TWBookshelfAppearanceWindowController::~TWBookshelfAppearanceWindowController()
{
    if (m_displayedSourceObserver)
        m_displayedSourceObserver->invalidate();
    if (m_currentBookshelfViewObserver)
        m_currentBookshelfViewObserver->invalidate();
    // The window has no parent widget, so nothing else deletes it. If it is already gone the
    // QPointer reads null, and deleting null does nothing.
    delete m_window.data();
}

LibraryDocument *TWBookshelfAppearanceWindowController::libraryDocument() const
{
    return m_libraryDocument;
}

TWShelfSourceViewController *TWBookshelfAppearanceWindowController::currentShelfSource() const
{
    return m_currentShelfSource;
}

void TWBookshelfAppearanceWindowController::setCurrentShelfSource(TWShelfSourceViewController *source)
{
    if (m_currentShelfSource == source)
        return;
    // The assignment runs inside changeValueForKey() so that observers hear of it, including those
    // of currentBookshelfView, which depends on this key.
    changeValueForKey(CurrentShelfSourceKey, [&] { m_currentShelfSource = source; });
}

TWSceneKitBookshelfView *TWBookshelfAppearanceWindowController::currentBookshelfView() const
{
    if (!m_currentShelfSource ||
        m_currentShelfSource->shelfSourceViewStyle() != TWShelfSourceViewController::CoversViewStyle)
        return nullptr;
    return m_currentShelfSource->sceneView();
}

QVariant TWBookshelfAppearanceWindowController::valueForKey(const QString &key) const
{
    if (key == CurrentShelfSourceKey)
        return foundation::unownedObjectValue(m_currentShelfSource.data());
    // With no view this is a variant holding a null QObject pointer, not an invalid variant.
    if (key == CurrentBookshelfViewKey)
        return QVariant::fromValue(static_cast<QObject *>(currentBookshelfView()));
    if (key == u"machineModelIdentifier")
        return m_machineModelIdentifier;
    return foundation::KeyValueObject::valueForKey(key);
}

QStringList TWBookshelfAppearanceWindowController::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    // The second path is needed because a style switch leaves the shelf itself unchanged: going
    // from covers to another style turns the view null while currentShelfSource stays the same.
    if (key == CurrentBookshelfViewKey)
        return {CurrentShelfSourceKey, CurrentShelfSourceKey + QStringLiteral(".shelfSourceViewStyle")};
    return foundation::KeyValueObject::keyPathsForValuesAffectingValueForKey(key);
}

bool TWBookshelfAppearanceWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_libraryWindow && event->type() == QEvent::Close) {
        // The window may still refuse to close; look once the close has run.
        const QPointer<TWBookshelfAppearanceWindowController> weakSelf(this);
        foundation::dispatchAsyncMain([weakSelf] {
            // A window deleted by its close leaves the QPointer null, which counts as closed just
            // like a hidden one.
            if (weakSelf && (!weakSelf->m_libraryWindow || !weakSelf->m_libraryWindow->isVisible()))
                weakSelf->libraryWindowWillClose();
        });
    }
    // The base answers false, so the close event still reaches the library window.
    return QObject::eventFilter(watched, event);
}

// Ends the following for good: no code here starts the displayed source observation again. The
// appearance window may stay open, and because its own observation is still active, clearing the
// shelf empties and disables its fields.
void TWBookshelfAppearanceWindowController::libraryWindowWillClose()
{
    setCurrentShelfSource(nullptr);
    if (m_displayedSourceObserver) {
        m_displayedSourceObserver->invalidate();
        // followsDisplayedSource() tests this pointer, so invalidating the token alone would not
        // be enough.
        m_displayedSourceObserver.reset();
    }
    if (m_libraryWindow)
        m_libraryWindow->removeEventFilter(this);
    m_libraryWindow = nullptr;
}

QWidget *TWBookshelfAppearanceWindowController::window()
{
    if (!m_window)
        buildWindow();
    return m_window;
}

void TWBookshelfAppearanceWindowController::installDocumentShower()
{
    LibraryDocument::setBookshelfAppearanceWindowShower([](LibraryDocument *document) {
        // The controller is the document's child: one per document, gone with it.
        auto *controller =
            document->findChild<TWBookshelfAppearanceWindowController *>(QString(), Qt::FindDirectChildrenOnly);
        if (!controller)
            controller = new TWBookshelfAppearanceWindowController(document);
        controller->showWindow();
    });
}

void TWBookshelfAppearanceWindowController::showWindow()
{
    // window() must come first, as it builds m_window for the two lines below. They bring forward
    // a window that is already open.
    window()->show();
    m_window->raise();
    m_window->activateWindow();
}

void TWBookshelfAppearanceWindowController::buildWindow()
{
    // Closing this window only hides it, so its fields and connections are still there when it is
    // shown again.
    m_window = new QWidget(nullptr, Qt::Tool);
    m_window->setObjectName(QStringLiteral("TWBookshelfAppearanceWindow"));
    m_window->setWindowTitle(foundation::localizedString(QStringLiteral("Bookshelf Appearance")));
    auto *form = new QFormLayout(m_window);

    auto *machine = new QLabel(m_machineModelIdentifier);
    machine->setObjectName(QStringLiteral("machineModelIdentifier"));
    machine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(foundation::localizedString(QStringLiteral("Machine:")), machine);
    auto *shelf = new QLabel;
    // Must equal CurrentShelfSourceKey, which updateWindow() uses to find this label.
    shelf->setObjectName(QStringLiteral("currentShelfSource"));
    form->addRow(foundation::localizedString(QStringLiteral("Shelf:")), shelf);

    for (const ViewValue &value : viewValues) {
        auto *field = new QDoubleSpinBox;
        field->setObjectName(QLatin1String(value.name));
        field->setAccessibleName(foundation::localizedString(QLatin1String(value.label)));
        field->setRange(value.minimum, value.maximum);
        field->setSingleStep(value.step);
        // The default of two decimals would round a 0.001 step of yFovMultiplier away to nothing.
        field->setDecimals(4);
        // Reports a typed number only when it is finished; with tracking on, typing 45 would first
        // set the view to 4.
        field->setKeyboardTracking(false);
        form->addRow(foundation::localizedString(QLatin1String(value.label)), field);
        // Holding the table row by reference is fine because viewValues lives as long as the
        // program. The view is looked up at each edit instead, so the edit goes to the shelf shown
        // at that moment.
        connect(field, &QDoubleSpinBox::valueChanged, this, [this, &value](double newValue) {
            TWSceneKitBookshelfView *view = currentBookshelfView();
            if (!view)
                return;
            scenegraph::Transaction::begin();
            scenegraph::Transaction::setDisableActions(true);
            (view->*value.set)(newValue);
            // Setting the zoom to the value it already has re-aims the camera with the new
            // constant and leaves the zoom itself as it was.
            if (value.movesCamera)
                view->setNormalizedZoom(view->normalizedZoom());
            scenegraph::Transaction::commit();
        });
    }

    const QPointer<TWBookshelfAppearanceWindowController> weakSelf(this);
    // Comes after the loop because the initial call runs updateWindow(), which needs the label and
    // fields to exist.
    m_currentBookshelfViewObserver = observe(CurrentBookshelfViewKey, foundation::KeyValueObservingOption::Initial,
                                             [weakSelf](const foundation::KeyValueChange &) {
                                                 if (weakSelf)
                                                     weakSelf->updateWindow();
                                             });
}

// Runs when the shelf or its style changes, not when a value of the view is changed elsewhere.
void TWBookshelfAppearanceWindowController::updateWindow()
{
    if (!m_window)
        return;
    if (auto *shelf = m_window->findChild<QLabel *>(CurrentShelfSourceKey))
        shelf->setText(m_currentShelfSource ? m_currentShelfSource->title()
                                            : foundation::localizedString(QStringLiteral("No shelf shown")));
    TWSceneKitBookshelfView *view = currentBookshelfView();
    for (const ViewValue &value : viewValues) {
        auto *field = m_window->findChild<QDoubleSpinBox *>(QLatin1String(value.name));
        if (!field)
            continue;
        // Without the blocker, filling a field would count as an edit and write the shown value
        // back to the view, rounded to four decimals and held to the field's range: 0.12344 would
        // become 0.1234.
        const QSignalBlocker blocker(field);
        field->setEnabled(view != nullptr);
        // With no view the disabled field shows 0, which lies within each range of the table.
        field->setValue(view ? (view->*value.get)() : 0.0);
    }
}
