/*
 * Runs a tuning window with one number field per appearance value, plus undo, redo and JSON open
 * and save. An edit goes through setValueForKey on the shared parameters, which call
 * appearanceWillChange before they store the value; that requests a redraw and registers an undo
 * step. Observers carry stored values back into the fields with signals blocked, so the two
 * directions do not feed each other. Opening a file and undoing use the same key-value path, so
 * the fields and the scene follow them too.
 */
#include "TWSceneKitLiveLightingAndAppearanceParametersWindowController.h"

#include "TWSceneKitLiveLightingAndAppearanceParameters.h"

#include "Beeper.h"
#include "Dispatch.h"
#include "Error.h"
#include "ErrorAlert.h"
#include "Exception.h"
#include "KeyValueChange.h"
#include "ObservationToken.h"
#include "SceneView.h"
#include "SheetPresenter.h"
#include "StringTable.h"
#include "StringWithFormat.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSaveFile>
#include <QtGui/QAction>
#include <QtGui/QKeySequence>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

const QString JsonFilter = QStringLiteral("JSON (*.json)");

// The values in a form JSON can hold: NaN and infinities cannot be written.
bool isSerializable(const QVariantMap &propertyList, QString *problem)
{
    for (auto entry = propertyList.cbegin(); entry != propertyList.cend(); ++entry) {
        // QJsonValue turns a non-finite double into null, which would lose the value silently.
        // Text such as "resourceName" passes unchecked.
        if (entry.value().typeId() == QMetaType::Double && !std::isfinite(entry.value().toDouble())) {
            *problem = QStringLiteral("%1 is not a finite number").arg(entry.key());
            return false;
        }
    }
    return true;
}

QFileDialog *makeJsonPanel(QFileDialog::AcceptMode mode)
{
    // The panel has no parent here and deletes itself when closed, so callers must not delete it.
    auto *panel = new QFileDialog();
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(mode);
    // Saving may name a file that does not exist yet; opening may not.
    panel->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    panel->setNameFilter(JsonFilter);
    // A typed name without an extension gets this one: "oak" becomes "oak.json".
    panel->setDefaultSuffix(QStringLiteral("json"));
    return panel;
}

} // namespace

TWSceneKitLiveLightingAndAppearanceParametersWindowController::
    TWSceneKitLiveLightingAndAppearanceParametersWindowController(QObject *parent)
    : QObject(parent), m_sceneKitAppearance(std::make_shared<TWSceneKitLiveLightingAndAppearanceParameters>()),
      m_defaultFilename(QStringLiteral("TWSceneKitLightingAndAppearanceParameters.json"))
{
    // The parameters keep this as a raw pointer, which the destructor has to clear.
    m_sceneKitAppearance->setWindowController(this);
}

TWSceneKitLiveLightingAndAppearanceParametersWindowController::
    ~TWSceneKitLiveLightingAndAppearanceParametersWindowController()
{
    // Observers go first, so no change reaches a field during teardown. The parameters are shared
    // and may outlive this controller, hence the cleared back pointer. The window has no parent to
    // delete it, and is null here if it was never built.
    m_fieldObservers.clear();
    m_sceneKitAppearance->setWindowController(nullptr);
    m_undoManager.removeAllActionsWithTarget(this);
    delete m_window.data();
}

scenegraph::SceneView *TWSceneKitLiveLightingAndAppearanceParametersWindowController::sceneView() const
{
    return m_sceneView;
}

void TWSceneKitLiveLightingAndAppearanceParametersWindowController::setSceneView(scenegraph::SceneView *view)
{
    m_sceneView = view;
}

bool TWSceneKitLiveLightingAndAppearanceParametersWindowController::isWindowLoaded() const
{
    return m_window != nullptr;
}

QWidget *TWSceneKitLiveLightingAndAppearanceParametersWindowController::window()
{
    // Built on first request and then kept, as closing it only hides it.
    if (!m_window)
        buildWindow();
    return m_window;
}

void TWSceneKitLiveLightingAndAppearanceParametersWindowController::showWindow()
{
    // window() comes first because it builds the window that the next two lines use through
    // m_window.
    window()->show();
    m_window->raise();
    m_window->activateWindow();
}

void TWSceneKitLiveLightingAndAppearanceParametersWindowController::buildWindow()
{
    m_window = new QWidget(nullptr, Qt::Window);
    m_window->setObjectName(QStringLiteral("TWSceneKitLiveLightingAndAppearanceParametersWindow"));
    m_window->setWindowTitle(foundation::localizedString(QStringLiteral("Lighting and Appearance")));

    auto *fields = new QWidget;
    auto *form = new QFormLayout(fields);
    // The names come from a hash set in no fixed order, so they are sorted to give stable rows.
    // "resourceName" is text and has no place in a number field.
    QStringList names = TWSceneKitLightingAndAppearanceParameters::appearancePropertyNames().values();
    names.removeOne(QStringLiteral("resourceName"));
    names.sort();
    for (const QString &name : std::as_const(names)) {
        auto *field = new QDoubleSpinBox;
        field->setObjectName(name);
        field->setAccessibleName(name);
        // Precision and range limit only what the field shows: a stored 0.123456 appears as 0.1235
        // and a stored 20000 as 10000, while the parameters keep their own value until the field
        // is edited.
        field->setDecimals(4);
        field->setRange(-10000.0, 10000.0);
        field->setSingleStep(0.01);
        // valueChanged then waits for the end of typing: entering 125 does not first apply 1 and
        // 12.
        field->setKeyboardTracking(false);
        form->addRow(name, field);

        const std::weak_ptr<TWSceneKitLiveLightingAndAppearanceParameters> weakAppearance = m_sceneKitAppearance;
        connect(field, &QDoubleSpinBox::valueChanged, this, [weakAppearance, name](double value) {
            // Key-value coding is the route that notifies this controller and updates the
            // remembered objects at once.
            if (const auto appearance = weakAppearance.lock())
                appearance->setValueForKey(value, name);
        });
        const QPointer<QDoubleSpinBox> weakField(field);
        // The Initial option delivers the current value during registration, which fills the new
        // field. The token is kept in m_fieldObservers so that the destructor can end the
        // observation.
        m_fieldObservers.push_back(m_sceneKitAppearance->observe(
            name, foundation::KeyValueObservingOption::Initial | foundation::KeyValueObservingOption::New,
            [weakField](const foundation::KeyValueChange &change) {
                if (!weakField)
                    return;
                // Without this, setValue would emit valueChanged and write the rounded number back
                // over the stored one.
                const QSignalBlocker blocker(weakField);
                weakField->setValue(change.newValue.toDouble());
            }));
    }
    auto *scroll = new QScrollArea;
    scroll->setWidget(fields);
    scroll->setWidgetResizable(true);

    auto *open = new QPushButton(foundation::localizedString(QStringLiteral("Open…")));
    open->setObjectName(QStringLiteral("openButton"));
    connect(open, &QPushButton::clicked, this, [this] { openDocument(); });
    auto *save = new QPushButton(foundation::localizedString(QStringLiteral("Save…")));
    save->setObjectName(QStringLiteral("saveButton"));
    connect(save, &QPushButton::clicked, this, [this] { saveDocument(); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(open);
    buttons->addWidget(save);

    // Laying the widgets out in the window makes it their parent, so deleting the window deletes
    // them as well.
    auto *layout = new QVBoxLayout(m_window);
    layout->addWidget(scroll);
    layout->addLayout(buttons);

    // An action's shortcut works only once the action is added to a widget; the window context
    // lets it fire whichever field has the focus.
    const auto addShortcut = [this](QKeySequence::StandardKey key, auto function) {
        auto *action = new QAction(m_window);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, function);
        m_window->addAction(action);
    };
    addShortcut(QKeySequence::Undo, [this] {
        if (m_undoManager.canUndo())
            m_undoManager.undo();
    });
    addShortcut(QKeySequence::Redo, [this] {
        if (m_undoManager.canRedo())
            m_undoManager.redo();
    });
    addShortcut(QKeySequence::Save, [this] { saveDocument(); });
    addShortcut(QKeySequence::Open, [this] { openDocument(); });
}

void TWSceneKitLiveLightingAndAppearanceParametersWindowController::appearanceWillChange()
{
    // Stands before the early return, so that changes that register no undo step still request a
    // redraw.
    if (m_sceneView)
        m_sceneView->update();
    // One undo step covers all changes made in one event: a file that sets all 22 tuning values
    // calls this 22 times but registers once. Nothing is registered before the window exists.
    if (m_hasPushedUndoThisEvent || !isWindowLoaded())
        return;
    m_hasPushedUndoThisEvent = true;
    const QPointer<TWSceneKitLiveLightingAndAppearanceParametersWindowController> weakSelf(this);
    // Runs after the current event's work, which ends the grouping. The controller may be gone by
    // then, hence the weak pointer.
    foundation::dispatchAsyncMain([weakSelf] {
        if (weakSelf)
            weakSelf->m_hasPushedUndoThisEvent = false;
    });
    // The whole set is saved, not just the changing key, because later changes in the same event
    // add no snapshot of their own.
    const QVariantMap before = m_sceneKitAppearance->propertyListRepresentation();
    const std::weak_ptr<TWSceneKitLiveLightingAndAppearanceParameters> weakAppearance = m_sceneKitAppearance;
    // Undoing sets the values through key-value coding and so comes back to appearanceWillChange,
    // which registers the reverse step.
    m_undoManager.registerUndoWithTarget(this, [weakAppearance, before] {
        if (const auto appearance = weakAppearance.lock())
            appearance->setValuesForKeysWithPropertyList(before);
    });
    m_undoManager.setActionName(foundation::localizedString(QStringLiteral("Change Appearance")));
}

void TWSceneKitLiveLightingAndAppearanceParametersWindowController::saveDocument()
{
    const QVariantMap propertyList = m_sceneKitAppearance->propertyListRepresentation();
    QString problem;
    // Checked before the panel opens, so the user is not asked for a file name that could not be
    // used.
    if (!isSerializable(propertyList, &problem))
        throw foundation::Exception(
            QStringLiteral("NSGenericException"),
            foundation::stringWithFormat(QStringLiteral("Unable to serialize appearance as JSON: %@"), problem));
    // Serialized before the panel appears: the file gets the values from the moment of saving,
    // even if they are tuned while the sheet is open.
    const QByteArray data = QJsonDocument(QJsonObject::fromVariantMap(propertyList)).toJson(QJsonDocument::Indented);

    QFileDialog *panel = makeJsonPanel(QFileDialog::AcceptSave);
    panel->setObjectName(QStringLiteral("TWSceneKitLightingAndAppearanceSavePanel"));
    panel->selectFile(m_defaultFilename);
    const QPointer<TWSceneKitLiveLightingAndAppearanceParametersWindowController> weakSelf(this);
    appkit::SheetPresenter::beginSheet(panel, window(), [weakSelf, panel, data](int result) {
        if (!weakSelf || result != QDialog::Accepted || panel->selectedFiles().isEmpty())
            return;
        const QString path = panel->selectedFiles().constFirst();
        // The next save suggests this name. Only the file name is kept, not its folder, and it is
        // kept even when writing fails.
        weakSelf->m_defaultFilename = QFileInfo(path).fileName();
        weakSelf->writeData(data, path);
    });
}

void TWSceneKitLiveLightingAndAppearanceParametersWindowController::writeData(const QByteArray &data,
                                                                              const QString &path)
{
    // QSaveFile writes to a temporary file and replaces the target at commit(), so a failed or
    // short write leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        appkit::Beeper::beep();
}

void TWSceneKitLiveLightingAndAppearanceParametersWindowController::openDocument()
{
    QFileDialog *panel = makeJsonPanel(QFileDialog::AcceptOpen);
    panel->setObjectName(QStringLiteral("TWSceneKitLightingAndAppearanceOpenPanel"));
    // The sheet ends later, when the controller may already be gone.
    const QPointer<TWSceneKitLiveLightingAndAppearanceParametersWindowController> weakSelf(this);
    appkit::SheetPresenter::beginSheet(panel, window(), [weakSelf, panel](int result) {
        if (weakSelf && result == QDialog::Accepted && !panel->selectedFiles().isEmpty())
            weakSelf->readFile(panel->selectedFiles().constFirst());
    });
}

void TWSceneKitLiveLightingAndAppearanceParametersWindowController::readFile(const QString &path)
{
    QFile file(path);
    // An empty reason means success; each failure below fills it, and the parameters are then left
    // unchanged.
    QString reason;
    QJsonDocument document;
    if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
    } else {
        QJsonParseError parseError;
        document = QJsonDocument::fromJson(file.readAll(), &parseError);
        if (parseError.error != QJsonParseError::NoError)
            reason = parseError.errorString();
        else if (!document.isObject())
            reason = foundation::localizedString(QStringLiteral("The file does not hold a JSON object."));
    }
    if (!reason.isEmpty()) {
        const foundation::Error error(QStringLiteral("NSCocoaErrorDomain"), 3840,
                                      {{foundation::LocalizedDescriptionKey,
                                        foundation::stringWithFormat(foundation::localizedString(QStringLiteral(
                                                                         "The file “%@” couldn’t be opened: %@")),
                                                                     QFileInfo(path).fileName(), reason)}});
        appkit::beginErrorSheet(error, window(), [](bool) {});
        return;
    }
    // Only keys present in the file are set: {"shelfView_zDistanceMinimum": 30} changes that value
    // and leaves the rest as they are. One undo takes the whole file back.
    m_sceneKitAppearance->setValuesForKeysWithPropertyList(document.object().toVariantMap());
}
