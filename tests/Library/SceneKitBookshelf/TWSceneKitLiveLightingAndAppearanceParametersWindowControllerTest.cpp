/*
 * Drives the tuning window through its controller: values change by key or in a field, are undone
 * and redone, and are saved to and opened from JSON files. Undo steps are grouped by turn of the
 * event loop, so the tests call nextEvent wherever one step should end. File panels and error
 * messages are children of the window; a test starts the action, finds the child and answers it.
 * The window has to be loaded before changes count for undo, which the fixture does in SetUp.
 */
#include "TWSceneKitLiveLightingAndAppearanceParametersWindowController.h"
#include "TWSceneKitLiveLightingAndAppearanceParameters.h"

#include "Beeper.h"
#include "Exception.h"
#include "Light.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using Controller = TWSceneKitLiveLightingAndAppearanceParametersWindowController;

// Ends the current turn of the event loop, so the next change is a new undo step.
void nextEvent()
{
    // Posted events are sent explicitly between two rounds of processing, so work queued by the
    // first round is done before the test goes on.
    QApplication::processEvents();
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

// Answers the open file panel of the window with `path`.
void choose(QWidget *window, const QString &path)
{
    // The panel doesn't block: saveDocument and openDocument return with it still open, and it is
    // found here as a child of the window.
    auto *panel = window->findChild<QFileDialog *>();
    ASSERT_TRUE(panel) << "no file panel on the window";
    panel->selectFile(path);
    static_cast<QDialog *>(panel)->accept(); // the panel's own accept is protected
    nextEvent();
}

class BeepCounter {
public:
    // Installs a counting handler and keeps the one it replaces, which the destructor puts back.
    // The handler refers to this object, so it must not stay installed longer than the object
    // lives.
    BeepCounter() : m_previous(appkit::Beeper::setBeepHandler([this] { ++beeps; })) {}
    ~BeepCounter() { appkit::Beeper::setBeepHandler(m_previous); }
    int beeps = 0;

private:
    std::function<void()> m_previous;
};

} // namespace

class TWSceneKitLiveLightingAndAppearanceParametersWindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Asking for the window loads it. Until then no undo steps are recorded.
        controller.window();
        nextEvent();
    }
    TWSceneKitLiveLightingAndAppearanceParameters &appearance() { return *controller.sceneKitAppearance(); }

    Controller controller;
    QTemporaryDir folder;
};

TEST_F(TWSceneKitLiveLightingAndAppearanceParametersWindowControllerTest, StartsWithItsParametersAndDefaultName)
{
    EXPECT_EQ(appearance().windowController(), &controller);
    EXPECT_EQ(controller.defaultFilename(), QStringLiteral("TWSceneKitLightingAndAppearanceParameters.json"));
    EXPECT_FALSE(controller.undoManager().canUndo());
}

TEST_F(TWSceneKitLiveLightingAndAppearanceParametersWindowControllerTest, OneUndoStepPerEvent)
{
    // Three changes in one turn, two of them to the same key. Together they must form a single
    // step.
    appearance().setValueForKey(0.5, QStringLiteral("ambientLight_intensity"));
    appearance().setValueForKey(0.6, QStringLiteral("ambientLight_intensity"));
    appearance().setValueForKey(0.2, QStringLiteral("omniLight_intensity"));
    EXPECT_TRUE(controller.hasPushedUndoThisEvent());
    nextEvent();
    EXPECT_FALSE(controller.hasPushedUndoThisEvent());
    appearance().setValueForKey(0.7, QStringLiteral("ambientLight_intensity"));
    nextEvent();

    foundation::UndoManager &undo = controller.undoManager();
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Change Appearance"));
    undo.undo();
    nextEvent();
    // Only the last change, 0.7, is taken back.
    EXPECT_EQ(appearance().ambientLight_intensity(), 0.6);
    undo.undo();
    nextEvent();
    // The second undo takes back the whole first turn. It goes from 0.6 straight to 0.0, without
    // stopping at 0.5, and the omni intensity goes with it.
    EXPECT_EQ(appearance().ambientLight_intensity(), 0.0);
    EXPECT_EQ(appearance().omniLight_intensity(), 0.0);
    EXPECT_FALSE(undo.canUndo());

    undo.redo();
    nextEvent();
    EXPECT_EQ(appearance().ambientLight_intensity(), 0.6);
    EXPECT_EQ(appearance().omniLight_intensity(), 0.2);
    undo.redo();
    nextEvent();
    EXPECT_EQ(appearance().ambientLight_intensity(), 0.7);
}

TEST(TWSceneKitLiveLightingAndAppearanceParametersWindowController, NoUndoBeforeTheWindowIsLoaded)
{
    Controller controller;
    // The window is never asked for in this test, so the value changes but leaves nothing to undo.
    controller.sceneKitAppearance()->setValueForKey(0.5, QStringLiteral("ambientLight_intensity"));
    EXPECT_FALSE(controller.hasPushedUndoThisEvent());
    EXPECT_FALSE(controller.undoManager().canUndo());
}

TEST_F(TWSceneKitLiveLightingAndAppearanceParametersWindowControllerTest, FieldsAndValuesFollowEachOther)
{
    // Each field can be found by its object name, which is the key of the value it edits.
    auto *field = controller.window()->findChild<QDoubleSpinBox *>(QStringLiteral("forwardLight_intensity"));
    ASSERT_TRUE(field);
    auto light = std::make_shared<scenegraph::Light>(scenegraph::LightType::Directional);
    appearance().applyToForwardLight(light);

    // Near the square root of 2, by which the forward intensity is divided for the light's colour,
    // so red comes out at about 1.0.
    field->setValue(1.4142);
    EXPECT_DOUBLE_EQ(appearance().forwardLight_intensity(), 1.4142);
    EXPECT_NEAR(light->color().redF(), 1.0, 1e-3); // shown at once
    EXPECT_TRUE(controller.undoManager().canUndo());

    // The other direction: a change by key has to show in the field.
    appearance().setValueForKey(0.25, QStringLiteral("forwardLight_intensity"));
    EXPECT_DOUBLE_EQ(field->value(), 0.25);
    // One field for each numeric tuning value; the resource name has none.
    EXPECT_EQ(controller.window()->findChildren<QDoubleSpinBox *>().size(), 22);
}

TEST_F(TWSceneKitLiveLightingAndAppearanceParametersWindowControllerTest, SaveThenOpenGivesTheSameValues)
{
    // Includes the resource name, so the comparisons below also cover the one entry that isn't a
    // number.
    appearance().setValuesForKeysWithPropertyList(
        {{QStringLiteral("shelfView_yFovConstant"), 25.0}, {QStringLiteral("resourceName"), QStringLiteral("Oak")}});
    const QVariantMap saved = appearance().propertyListRepresentation();
    const QString path = folder.filePath(QStringLiteral("tuned.json"));
    controller.saveDocument();
    // Saving under a chosen name also makes that name the default for next time.
    choose(controller.window(), path);
    EXPECT_EQ(controller.defaultFilename(), QStringLiteral("tuned.json"));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("\n    \"")) << "pretty-printed";
    EXPECT_EQ(QJsonDocument::fromJson(text).object().toVariantMap(), saved);

    // A second controller with values of its own, so what it shows after opening can come only
    // from the file.
    Controller other;
    other.window();
    other.openDocument();
    choose(other.window(), path);
    EXPECT_EQ(other.sceneKitAppearance()->propertyListRepresentation(), saved);
    // Opening is one undo step.
    ASSERT_TRUE(other.undoManager().canUndo());
    // A single undo brings back the state before the file was opened, here a field of view of 0.
    other.undoManager().undo();
    nextEvent();
    EXPECT_EQ(other.sceneKitAppearance()->shelfView_yFovConstant(), 0.0);
}

TEST_F(TWSceneKitLiveLightingAndAppearanceParametersWindowControllerTest, OpeningAFileThatIsNotJsonChangesNothing)
{
    appearance().setValueForKey(0.5, QStringLiteral("ambientLight_intensity"));
    nextEvent();
    const QString path = folder.filePath(QStringLiteral("notes.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("ambient light: bright");
    // Closed first, so that the text is on disk before the controller reads the file.
    file.close();

    // Taken after the change to 0.5, so the comparison at the end also shows that this value was
    // not reset.
    const QVariantMap before = appearance().propertyListRepresentation();
    controller.openDocument();
    choose(controller.window(), path);
    auto *alert = controller.window()->findChild<QMessageBox *>();
    ASSERT_TRUE(alert) << "the error is presented on the window";
    EXPECT_TRUE(alert->text().contains(QStringLiteral("notes.json")));
    // Closes the message, so it isn't left open on the window.
    alert->done(0);
    EXPECT_EQ(appearance().propertyListRepresentation(), before);
}

TEST_F(TWSceneKitLiveLightingAndAppearanceParametersWindowControllerTest, FailedWriteBeepsAndKeepsTheWindow)
{
    const BeepCounter counter;
    // Shown first, since the last check asks whether the window is still visible after the
    // failure.
    controller.showWindow();
    controller.saveDocument();
    // The folder in this path doesn't exist, so the file can't be created and the write fails.
    choose(controller.window(), folder.filePath(QStringLiteral("no such folder/tuned.json")));
    EXPECT_EQ(counter.beeps, 1);
    EXPECT_TRUE(controller.window()->isVisible());
}

TEST_F(TWSceneKitLiveLightingAndAppearanceParametersWindowControllerTest, ValuesJsonCannotHoldAreRefused)
{
    // JSON has no way to write NaN. The record itself accepts it; the refusal comes on saving.
    appearance().setValueForKey(std::nan(""), QStringLiteral("omniLight_hueVariance"));
    try {
        controller.saveDocument();
        ADD_FAILURE() << "saved a value JSON cannot hold";
    } catch (const foundation::Exception &exception) {
        EXPECT_EQ(exception.name(), QStringLiteral("NSGenericException"));
        EXPECT_TRUE(exception.reason().startsWith(QStringLiteral("Unable to serialize appearance as JSON: ")));
    }
    // The values are turned into JSON before a file name is asked for, so the exception leaves no
    // panel behind.
    EXPECT_FALSE(controller.window()->findChild<QFileDialog *>());
}
