/*
 * Checks the life of a progress panel tied to a document: created once per document, ordered in as
 * a modal sheet, pumped by a working operation, and ordered out. An operation calls
 * runModalSession repeatedly; each call handles waiting events and answers Continue, or Stop once
 * the user has cancelled. Progress and status can be set between pumps, and small or frequent
 * changes are held back from immediate drawing. Panels are found through a per-document register,
 * so a panel has to be ordered out before the same document can have another. Later tests end the
 * panel or its document from inside a pump, and compare the drawn window with reference images.
 */
#include "TWHUDProgressPanelWindowController.h"

#include "Document.h"
#include "ModalSession.h"
#include "NotificationCenter.h"
#include "ReferenceImage.h"
#include "SheetPresenter.h"
#include "TWAnimatedIconLayer.h"
#include "TWHUDProgressIndicator.h"
#include "PaintingTestSupport.h"
#include "Timer.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using Panel = TWHUDProgressPanelWindowController;
using appkit::ModalSession;
using foundation::Timer;
using namespace std::chrono_literals;

namespace {

// A document with one window shown, on which its sheets appear.
struct OpenDocument {
    OpenDocument()
    {
        window.resize(640, 420);
        document.addWindow(&window);
        window.show();
    }
    // The destructor's body runs before the members are destroyed, so the document lets go of the
    // window while both still exist.
    ~OpenDocument() { document.removeWindow(&window); }

    appkit::Document document;
    QWidget window;
};

using testing_support::ManualClock;
using testing_support::PaintCounter;

// Asking for the window loads it if need be, so this must not be called where a test expects the
// window to be unloaded. The result is null if no button has that object name.
QPushButton *cancelButton(Panel &panel)
{
    return panel.window()->findChild<QPushButton *>(QStringLiteral("cancelButton"));
}

} // namespace

TEST(TWHUDProgressPanelWindowController, OnePanelPerDocumentUntilItIsOrderedOut)
{
    OpenDocument first;
    OpenDocument second;
    const auto panel = Panel::createHUDWindowControllerForDocument(&first.document);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->progressDocument(), &first.document);
    // The register already holds a panel for this document, so creation gives null instead of
    // returning the existing one.
    EXPECT_FALSE(Panel::createHUDWindowControllerForDocument(&first.document)) << "a second panel for the document";
    EXPECT_EQ(Panel::existingHUDWindowControllerForDocument(&first.document), panel);

    const auto other = Panel::createHUDWindowControllerForDocument(&second.document);
    ASSERT_TRUE(other) << "another document has a panel of its own";
    EXPECT_NE(other, panel);
    EXPECT_EQ(Panel::existingHUDWindowControllerForDocument(&second.document), other);

    // Ordering out a panel that was never ordered in only unregisters it.
    panel->orderOutProgressPanelAndEndModalSession();
    // Asking whether the window is loaded does not load it, which shows that ordering out did not
    // build a window merely to hide it.
    EXPECT_FALSE(panel->isWindowLoaded());
    EXPECT_FALSE(Panel::existingHUDWindowControllerForDocument(&first.document));
    const auto next = Panel::createHUDWindowControllerForDocument(&first.document);
    ASSERT_TRUE(next);
    EXPECT_NE(next, panel);
    next->orderOutProgressPanelAndEndModalSession();
    other->orderOutProgressPanelAndEndModalSession();
    EXPECT_FALSE(Panel::existingHUDWindowControllerForDocument(&second.document));
}

TEST(TWHUDProgressPanelWindowController, NewPanelHasTheDefaults)
{
    OpenDocument open;
    const auto panel = Panel::createHUDWindowControllerForDocument(&open.document);
    ASSERT_TRUE(panel);
    // The guard also runs when a failed ASSERT returns early, so the panel is unregistered while
    // its document still exists.
    const auto orderOut = qScopeGuard([&] { panel->orderOutProgressPanelAndEndModalSession(); });
    EXPECT_EQ(panel->animatedIconBaseName(), QStringLiteral("hud-radiowaves"));
    EXPECT_EQ(panel->duration(), 1.0);
    EXPECT_EQ(panel->leftImagePath(), QStringLiteral("hud-icon-bl2"));
    EXPECT_EQ(panel->rightImagePath(), QStringLiteral("hud-icon-bl2"));
    EXPECT_TRUE(panel->isIndeterminate());
    EXPECT_TRUE(panel->statusMessage().isNull());
    EXPECT_FALSE(panel->userCancelled());
    EXPECT_FALSE(panel->hideStatusAndCancel());
    EXPECT_FALSE(panel->modalSession());
    EXPECT_FALSE(panel->cancelButtonEnabled());
    EXPECT_FALSE(panel->isWindowLoaded()) << "the window loads on first use";

    // The loaded window shows the default images and animation, and an indeterminate bar.
    QDialog *window = panel->window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->objectName(), Panel::windowNibName());
    ASSERT_TRUE(panel->progressIndicator());
    EXPECT_TRUE(panel->progressIndicator()->isIndeterminate());
    ASSERT_TRUE(panel->animatedIconLayer());
    EXPECT_EQ(panel->animatedIconLayer()->frames().size(), 12);
    EXPECT_EQ(panel->animatedIconLayer()->parentWidget(), panel->animatedIconView());
    // The layer is a child of the icon view, so its geometry is in that view's coordinates and has
    // to fill its rectangle.
    EXPECT_EQ(panel->animatedIconLayer()->geometry(), panel->animatedIconView()->rect());
    auto *left = window->findChild<QLabel *>(QStringLiteral("leftImageView"));
    ASSERT_TRUE(left);
    EXPECT_FALSE(left->pixmap().isNull());
    // The opaque attribute would promise that each paint covers every pixel, which a see-through
    // window cannot do.
    EXPECT_FALSE(window->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
}

TEST(TWHUDProgressPanelWindowController, OrderInTwiceBeginsOneSessionAndOneSheet)
{
    OpenDocument open;
    const auto panel = Panel::createHUDWindowControllerForDocument(&open.document);
    ASSERT_TRUE(panel);
    int sheetsBegun = 0;
    auto &center = foundation::NotificationCenter::defaultCenter();
    const auto token = center.addObserver(appkit::WindowWillBeginSheetNotification, &open.window,
                                          [&](const auto &) { ++sheetsBegun; });
    // The observer refers to a local counter, so it must be removed from the shared notification
    // center before the test returns.
    const auto removeObserver = qScopeGuard([&] { center.removeObserver(token); });

    panel->setTitle(QStringLiteral("Importing"));
    panel->orderInProgressPanelAndBeginModalSession();
    ModalSession *session = panel->modalSession();
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->isRunning());
    // The second call has to find the running session and leave it alone: the pointer stays the
    // same and the sheet count stays at 1.
    panel->orderInProgressPanelAndBeginModalSession();
    EXPECT_EQ(panel->modalSession(), session);
    EXPECT_EQ(sheetsBegun, 1);

    QDialog *window = panel->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->parentWidget(), &open.window) << "a sheet on the document's window";
    EXPECT_EQ(QApplication::activeModalWidget(), window);
    EXPECT_EQ(panel->statusMessage(), QStringLiteral("")) << "an unset status shows as the empty string";
    // In Qt a null string equals an empty one, so the comparison above would pass for both; only
    // isNull shows that ordering in replaced the unset status.
    EXPECT_FALSE(panel->statusMessage().isNull());
    EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("titleField"))->text(), QStringLiteral("Importing"));
    EXPECT_EQ(panel->runModalSession(), ModalSession::Continue);

    panel->orderOutProgressPanelAndEndModalSession();
    EXPECT_FALSE(panel->modalSession());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_FALSE(Panel::existingHUDWindowControllerForDocument(&open.document));
    // With no session and no cancel there is nothing to stop for, so the operation is told to go
    // on.
    EXPECT_EQ(panel->runModalSession(), ModalSession::Continue);
}

TEST(TWHUDProgressPanelWindowController, ProgressUpdatesSmallerThanAPointAreDropped)
{
    // Each row starts from a new panel (indeterminate, value 0) whose bar is 100 points wide.
    const struct {
        const char *what;
        QList<double> values;
        double value;
        bool indeterminate;
    } cases[] = {
        {"negative", {-0.1}, 0.0, true},
        {"less than a point", {0.004}, 0.0, true},
        {"half", {0.5}, 0.5, false},
        {"0.01 point more", {0.5, 0.5001}, 0.5, false},
        {"0.8 point more", {0.5, 0.508}, 0.5, false},
        {"two points more", {0.5, 0.52}, 0.52, false},
        {"back down a point", {0.5, 0.49}, 0.49, false},
        {"negative after half", {0.5, -0.1}, 0.5, false},
        {"done", {1.0}, 1.0, false},
        {"done twice", {1.0, 1.0}, 1.0, false},
    };
    OpenDocument open;
    for (const auto &entry : cases) {
        const auto panel = Panel::createHUDWindowControllerForDocument(&open.document);
        ASSERT_TRUE(panel);
        // The guard runs at the end of each pass, which frees the document for the new panel of
        // the next case.
        const auto orderOut = qScopeGuard([&] { panel->orderOutProgressPanelAndEndModalSession(); });
        // The window loads on first use, and the bar has to exist before it can be given its width
        // of 100 points.
        panel->window();
        panel->progressIndicator()->resize(100, TWHUDProgressIndicator::BarHeight);
        // The spy starts after loading, so it counts only changes made by setting progress. The
        // first value accepted turns the bar determinate, and later ones must not signal again.
        QSignalSpy indeterminateChanges(panel.get(), &Panel::indeterminateChanged);
        for (double value : entry.values)
            panel->setNormalizedProgress(value);
        EXPECT_DOUBLE_EQ(panel->normalizedProgress(), entry.value) << entry.what;
        EXPECT_EQ(panel->isIndeterminate(), entry.indeterminate) << entry.what;
        EXPECT_EQ(panel->progressIndicator()->isIndeterminate(), entry.indeterminate) << entry.what;
        EXPECT_EQ(indeterminateChanges.size(), entry.indeterminate ? 0 : 1) << entry.what;
    }
}

TEST(TWHUDProgressPanelWindowController, BarIsDrawnAtOnceAtMostEveryTwoHundredthsOfASecond)
{
    ManualClock clock;
    OpenDocument open;
    const auto panel = Panel::createHUDWindowControllerForDocument(&open.document);
    ASSERT_TRUE(panel);
    const auto orderOut = qScopeGuard([&] { panel->orderOutProgressPanelAndEndModalSession(); });
    panel->orderInProgressPanelAndBeginModalSession();
    // Paints owed to showing the sheet are handled now, before the counter is attached.
    QCoreApplication::processEvents();
    TWHUDProgressIndicator *bar = panel->progressIndicator();
    // At 100 points or more, each step of 0.1 is at least 10 points, so none is dropped as too
    // small and only the time limit is tested.
    ASSERT_GE(bar->width(), 100);
    PaintCounter paints(bar);

    // Drawing at once means before the event loop runs again.
    panel->setNormalizedProgress(0.1);
    EXPECT_EQ(paints.count, 1);
    const double forcedAt = panel->lastForceDisplayUptime();
    // The manual clock has not moved since the last draw, so the new value only marks the bar for
    // a later redraw.
    panel->setNormalizedProgress(0.2);
    EXPECT_EQ(paints.count, 1) << "too soon: left to the event loop";
    EXPECT_TRUE(bar->needsDisplay());
    Timer::advanceManualClock(15ms);
    // 15 ms have passed, still short of the 20 ms needed.
    panel->setNormalizedProgress(0.3);
    EXPECT_EQ(paints.count, 1);
    // A held-back draw must not move the recorded time. The next step then comes 15 + 10 = 25 ms
    // after the last real draw and is let through; counted from the held-back one it would be only
    // 10 ms.
    EXPECT_EQ(panel->lastForceDisplayUptime(), forcedAt);
    Timer::advanceManualClock(10ms);
    panel->setNormalizedProgress(0.4);
    EXPECT_EQ(paints.count, 2);
    EXPECT_FALSE(bar->needsDisplay());
    // The tolerance allows for rounding when two uptimes held as doubles are subtracted.
    EXPECT_NEAR(panel->lastForceDisplayUptime() - forcedAt, 0.025, 1e-6);
}

TEST(TWHUDProgressPanelWindowController, CancelIsHandledInsideThePumpWhichThenAnswersStop)
{
    OpenDocument open;
    const auto panel = Panel::createHUDWindowControllerForDocument(&open.document);
    ASSERT_TRUE(panel);
    const auto orderOut = qScopeGuard([&] { panel->orderOutProgressPanelAndEndModalSession(); });
    int handlerRuns = 0;
    panel->setCancelButtonEnabled(true);
    panel->setCancelHandler([&] { ++handlerRuns; });
    panel->orderInProgressPanelAndBeginModalSession();
    QPushButton *cancel = cancelButton(*panel);
    ASSERT_TRUE(cancel);
    ASSERT_TRUE(cancel->isEnabled());
    // With no press waiting, a pump answers Continue and leaves the handler alone.
    EXPECT_EQ(panel->runModalSession(), ModalSession::Continue);
    EXPECT_EQ(handlerRuns, 0);

    // The user presses Cancel while the operation works; the next pump handles the press.
    QTimer::singleShot(0, cancel, [cancel] { QTest::mouseClick(cancel, Qt::LeftButton); });
    QList<int> runsSeenByPumps;
    QList<int> answers;
    // The timer need not fire in the first pump, so up to 50 are tried, and the limit keeps a
    // failure from looping forever.
    for (int pump = 0; pump < 50; ++pump) {
        answers.append(panel->runModalSession());
        // The count is taken right after each answer, so equal positions in the two lists belong
        // to the same pump.
        runsSeenByPumps.append(handlerRuns);
        if (answers.last() != ModalSession::Continue)
            break;
        QThread::msleep(1);
    }
    ASSERT_EQ(answers.last(), ModalSession::Stop);
    EXPECT_EQ(runsSeenByPumps.last(), 1);
    // A good run reads 0, 0, 1, for example. Had the pump that ran the handler still answered
    // Continue, the next would add a second 1.
    EXPECT_EQ(runsSeenByPumps.count(1), 1) << "the pump that ran the handler is the one that answered Stop";
    EXPECT_TRUE(panel->userCancelled());
    // The handler is let go once it has run, which also frees whatever it captured.
    EXPECT_FALSE(panel->cancelHandler());

    // Stop sticks, and a second press runs nothing more.
    cancel->click();
    EXPECT_EQ(panel->runModalSession(), ModalSession::Stop);
    EXPECT_EQ(handlerRuns, 1);
    // The scope guard orders the panel out again when the test ends, so a second call has to be
    // harmless.
    panel->orderOutProgressPanelAndEndModalSession();
    EXPECT_EQ(panel->runModalSession(), ModalSession::Stop) << "without a session, after a cancel";
}

TEST(TWHUDProgressPanelWindowController, PanelNeverOrderedInAnswersGoOnUntilCancelled)
{
    OpenDocument open;
    const auto panel = Panel::createHUDWindowControllerForDocument(&open.document);
    ASSERT_TRUE(panel);
    const auto orderOut = qScopeGuard([&] { panel->orderOutProgressPanelAndEndModalSession(); });
    EXPECT_EQ(panel->runModalSession(), ModalSession::Continue);
    // Progress and status are accepted even though no session was begun, so an operation need not
    // know whether its panel is on screen.
    EXPECT_EQ(panel->runModalSessionWithProgressPercent(0.5, QStringLiteral("Item 5 of 10")), ModalSession::Continue);
    EXPECT_EQ(panel->statusMessage(), QStringLiteral("Item 5 of 10"));
    int handlerRuns = 0;
    panel->setCancelHandler([&] { ++handlerRuns; });
    // Calling cancel directly needs neither a pump nor a session, and the sender may be null.
    panel->cancel(nullptr);
    EXPECT_EQ(handlerRuns, 1);
    EXPECT_EQ(panel->runModalSession(), ModalSession::Stop);
}

TEST(TWHUDProgressPanelWindowController, EscapeCountsAsCancelOnlyWhileCancelCanBePressed)
{
    OpenDocument open;
    const auto panel = Panel::createHUDWindowControllerForDocument(&open.document);
    ASSERT_TRUE(panel);
    const auto orderOut = qScopeGuard([&] { panel->orderOutProgressPanelAndEndModalSession(); });
    int handlerRuns = 0;
    panel->setCancelHandler([&] { ++handlerRuns; });
    panel->orderInProgressPanelAndBeginModalSession();
    QDialog *window = panel->window();
    EXPECT_FALSE(cancelButton(*panel)->isEnabled()) << "Cancel is off until the operation allows it";

    // Both ways of dismissing a dialog are tried while Cancel is off; neither may hide the window,
    // run the handler or end the session.
    QTest::keyClick(window, Qt::Key_Escape);
    window->close();
    EXPECT_EQ(panel->runModalSession(), ModalSession::Continue);
    EXPECT_TRUE(window->isVisible()) << "the panel never ends on its own";
    EXPECT_EQ(handlerRuns, 0);

    panel->setCancelButtonEnabled(true);
    // The same key now takes the Cancel path, so the handler runs once and the next answer is
    // Stop.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(panel->runModalSession(), ModalSession::Stop);
    EXPECT_EQ(handlerRuns, 1);
    EXPECT_TRUE(panel->userCancelled());
    EXPECT_TRUE(window->isVisible()) << "the operation orders it out";
}

TEST(TWHUDProgressPanelWindowController, HidingStatusAndCancelMakesTheWindowShorter)
{
    OpenDocument first;
    OpenDocument second;
    const auto full = Panel::createHUDWindowControllerForDocument(&first.document);
    const auto shortened = Panel::createHUDWindowControllerForDocument(&second.document);
    ASSERT_TRUE(full && shortened);
    const auto orderOut = qScopeGuard([&] {
        full->orderOutProgressPanelAndEndModalSession();
        shortened->orderOutProgressPanelAndEndModalSession();
    });
    // The setting is made before the window is loaded, so loading has to take it into account.
    shortened->setHideStatusAndCancel(true);
    QDialog *fullWindow = full->window();
    QDialog *shortWindow = shortened->window();
    EXPECT_EQ(shortWindow->width(), fullWindow->width());
    EXPECT_EQ(shortWindow->height(), fullWindow->height() - 36);
    // Neither window is shown yet, so isVisible would be false for every child. isVisibleTo tells
    // whether the button would appear once its window does.
    EXPECT_FALSE(cancelButton(*shortened)->isVisibleTo(shortWindow));
    EXPECT_FALSE(shortWindow->findChild<QLabel *>(QStringLiteral("statusField"))->isVisibleTo(shortWindow));
    EXPECT_TRUE(cancelButton(*full)->isVisibleTo(fullWindow));

    shortened->orderInProgressPanelAndBeginModalSession();
    QCoreApplication::processEvents();
    // Showing the sheet must not bring back the full height.
    EXPECT_EQ(shortWindow->height(), fullWindow->height() - 36);
    EXPECT_FALSE(cancelButton(*shortened)->isVisible());
    // The bar's bottom edge must be at least 8 points above the window's height, so cutting the
    // window down must not cut off the bar.
    EXPECT_LE(shortened->progressIndicator()->geometry().bottom(), shortWindow->height() - 8)
        << "the bar keeps its place inside the shorter window";
}

// Whatever runs inside a pump may end the operation: the handler orders the panel out and drops the last reference.
TEST(TWHUDProgressPanelWindowController, PanelOrderedOutAndReleasedInsideAPumpGoesQuietly)
{
    OpenDocument open;
    // No scope guard is used here as in other tests: the handler resets this pointer, and a guard
    // would then call through null.
    std::shared_ptr<Panel> panel = Panel::createHUDWindowControllerForDocument(&open.document);
    ASSERT_TRUE(panel);
    // A QPointer turns null when its dialog is destroyed, so it can be checked after the panel is
    // gone.
    QPointer<QDialog> window = panel->window();
    panel->setCancelButtonEnabled(true);
    // The capture is by reference, so the reset drops the test's own reference. A copy of the
    // shared pointer in the handler would have the panel own itself through its handler and never
    // be released.
    panel->setCancelHandler([&] {
        panel->orderOutProgressPanelAndEndModalSession();
        panel.reset();
    });
    panel->orderInProgressPanelAndBeginModalSession();
    // The pump is called through a plain pointer because the shared one becomes null in the middle
    // of that call.
    Panel *raw = panel.get();
    QPushButton *cancel = cancelButton(*panel);
    QTimer::singleShot(0, cancel, [cancel] { cancel->click(); });
    QList<int> answers;
    // While the list is empty, the index is -1 and value() gives its default, Continue, so the
    // first pump runs.
    for (int pump = 0; pump < 50 && answers.value(answers.size() - 1, ModalSession::Continue) == ModalSession::Continue;
         ++pump) {
        answers.append(raw->runModalSession()); // the pump keeps the panel alive until it returns
        // Once the shared pointer is null the raw one dangles, so the loop has to end before
        // another call.
        if (!panel)
            break;
        QThread::msleep(1);
    }
    EXPECT_FALSE(panel);
    // The cancel still has to reach the operation, although the session and the test's reference
    // ended during this very pump.
    EXPECT_EQ(answers.last(), ModalSession::Stop);
    EXPECT_FALSE(window) << "the released panel took its window with it";
    EXPECT_FALSE(Panel::existingHUDWindowControllerForDocument(&open.document));
    EXPECT_FALSE(QApplication::activeModalWidget());
}

TEST(TWHUDProgressPanelWindowController, DocumentClosedDuringAPumpDoesNoHarm)
{
    // The document is held by pointer so that it can be destroyed in the middle of the test, while
    // the panel lives on.
    auto open = std::make_unique<OpenDocument>();
    const auto panel = Panel::createHUDWindowControllerForDocument(&open->document);
    ASSERT_TRUE(panel);
    panel->orderInProgressPanelAndBeginModalSession();
    // Something closes the document and its window while the operation pumps.
    QTimer::singleShot(0, qApp, [&] {
        // The document is closed first and then destroyed together with its window, all while a
        // pump is handling events.
        open->document.close();
        open.reset();
    });
    for (int pump = 0; pump < 20; ++pump) {
        // Losing the document is not a cancel, so every pump, including the one that closed it,
        // answers Continue.
        EXPECT_EQ(panel->runModalSession(), ModalSession::Continue) << "the panel never ends on its own";
        QThread::msleep(1);
    }
    ASSERT_FALSE(open);
    // The panel must report no document instead of keeping a pointer to the destroyed one.
    EXPECT_FALSE(panel->progressDocument());
    // Progress, status and ordering out must all still work without a document, since the
    // operation may not have noticed the closing.
    panel->setNormalizedProgress(0.5);
    panel->setStatusMessage(QStringLiteral("Still going"));
    panel->orderOutProgressPanelAndEndModalSession();
    EXPECT_FALSE(panel->modalSession());
    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_EQ(panel->runModalSession(), ModalSession::Continue);
}

// A pump from inside a pump (a handler that runs while events are handled) handles no events of its own.
TEST(TWHUDProgressPanelWindowController, PumpInsideAPumpHandlesNoEvents)
{
    OpenDocument open;
    const auto panel = Panel::createHUDWindowControllerForDocument(&open.document);
    ASSERT_TRUE(panel);
    const auto orderOut = qScopeGuard([&] { panel->orderOutProgressPanelAndEndModalSession(); });
    panel->orderInProgressPanelAndBeginModalSession();
    // Staying empty until the inner pump returns, this tells "not run yet" apart from an answer.
    std::optional<int> nestedAnswer;
    bool laterEventRan = false;
    bool laterEventRanInsideNestedPump = false;
    QTimer::singleShot(0, panel->window(), [&] {
        // The event is queued before the inner pump starts, so that pump would run it if it
        // handled events at all.
        QMetaObject::invokeMethod(
            panel->window(), [&] { laterEventRan = true; }, Qt::QueuedConnection);
        nestedAnswer = panel->runModalSession();
        // The flag is copied as soon as the inner pump returns, because the outer pump may set it
        // soon afterwards.
        laterEventRanInsideNestedPump = laterEventRan;
    });
    for (int pump = 0; pump < 50 && !(nestedAnswer && laterEventRan); ++pump) {
        EXPECT_EQ(panel->runModalSession(), ModalSession::Continue);
        QThread::msleep(1);
    }
    ASSERT_TRUE(nestedAnswer);
    EXPECT_EQ(*nestedAnswer, ModalSession::Continue);
    EXPECT_FALSE(laterEventRanInsideNestedPump);
    // The event has to arrive in the end; otherwise the check above would also pass for an event
    // that was lost.
    EXPECT_TRUE(laterEventRan);
}

// The panel as it looks: dark and see-through, the icon between its two images, the bar, status line and Cancel.
TEST(TWHUDProgressPanelWindowController, LooksRightDeterminateAndIndeterminate)
{
    // Fixed fonts keep the text the same from one machine to another, which a comparison of images
    // depends on.
    testing_support::useReferenceFonts();
    ManualClock clock; // the icon shows its first frame and the stripes their first step
    OpenDocument open;
    const struct {
        const char *reference;
        bool determinate;
    } cases[] = {{"hud-progress-panel-determinate", true}, {"hud-progress-panel-indeterminate", false}};
    // The guard inside the loop orders out the first panel, so the second case can create one for
    // the same document.
    for (const auto &entry : cases) {
        const auto panel = Panel::createHUDWindowControllerForDocument(&open.document);
        ASSERT_TRUE(panel);
        const auto orderOut = qScopeGuard([&] { panel->orderOutProgressPanelAndEndModalSession(); });
        panel->setCancelButtonEnabled(true);
        if (entry.determinate) {
            panel->setTitle(QStringLiteral("Importing Library"));
            panel->setStatusMessage(QStringLiteral("Item 42 of 100"));
            panel->setLeftImagePath(QStringLiteral("hud-icon-folder"));
            panel->setRightImagePath(QStringLiteral("hud-icon-bl1"));
            panel->setAnimatedIconBaseName(QStringLiteral("importing"));
        } else {
            // The left image and the animated icon are not set here, so this case also shows their
            // defaults.
            panel->setTitle(QStringLiteral("Publishing Website"));
            panel->setStatusMessage(QStringLiteral("Connecting to the server"));
            panel->setRightImagePath(QStringLiteral("hud-icon-network"));
        }
        // The titles, status and images were set before this first use of the window, so loading
        // has to carry them into the views.
        QDialog *window = panel->window();
        if (entry.determinate)
            panel->setNormalizedProgress(0.42);
        // The panel is drawn into an image without being ordered in, so no sheet or session is
        // involved.
        const QImage image = testing_support::renderWidget(*window, window->size());
        EXPECT_TRUE(testing_support::matchesReferenceImage(
            image, QStringLiteral(TEST_DATA_DIR "/%1.png").arg(QString::fromLatin1(entry.reference))));
    }
}
