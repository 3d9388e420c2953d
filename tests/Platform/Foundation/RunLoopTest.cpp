/*
 * Checks that registered actions run at the end of event loop passes, that the current mode
 * follows scopes and windows, and that idle waits are answered or cancelled. Work enters the loop
 * through post(), and the tests pump events with QEventLoop, processEvents or qWaitFor while
 * recording calls in local variables. Actions capture these locals by reference and stay
 * registered across passes, so a token has to be removed before its test's locals go.
 */
#include "RunLoop.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QRegularExpression>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <utility>

using foundation::RunLoop;

namespace {

// A queued call on the application object runs later, from the event loop of the thread that
// object lives in, even when post() is called on that same thread.
void post(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// Runs `loop` through `events` passes, each delivering one posted event that posts the next, so the loop never
// waits in between; every event appends 'e' to `trace`.
void runBusyChain(QEventLoop &loop, int events, QString &trace)
{
    auto remaining = std::make_shared<int>(events);
    // The function captures the shared pointer that holds it, so that it can post a copy of
    // itself. This makes a reference cycle, which setting it to nullptr after the loop breaks.
    auto step = std::make_shared<std::function<void()>>();
    *step = [&loop, &trace, remaining, step] {
        trace += QLatin1Char('e');
        if (--*remaining == 0)
            loop.quit();
        else
            post(*step);
    };
    // Posted before exec() but delivered inside it, so quit() reaches a running loop even for a
    // chain of one event.
    post(*step);
    loop.exec();
    *step = nullptr;
}

} // namespace

TEST(RunLoopTest, EndOfPassActionRunsOncePerPassAlsoWhenTheLoopIsBusy)
{
    QString trace;
    const auto token = RunLoop::addEndOfPassAction([&] { trace += QLatin1Char('p'); });
    QEventLoop loop;
    runBusyChain(loop, 6, trace);
    RunLoop::removeEndOfPassAction(token);

    trace.remove(QRegularExpression(QStringLiteral("^p+"))); // passes before the chain began
    // Five of the six events must be followed by exactly one p. The last p is optional, since
    // quit() may end the loop before that pass gets to its actions. A doubled or missing p, as in
    // epp or ee, breaks the match.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^(ep){5}ep?$")).match(trace).hasMatch()) << qPrintable(trace);
}

TEST(RunLoopTest, EndOfPassActionsRunInNestedLoopsAndProcessEventsPumps)
{
    QString trace;
    const auto token = RunLoop::addEndOfPassAction([&] { trace += QLatin1Char('p'); });

    post([&] { trace += QLatin1Char('e'); });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(trace.contains(QStringLiteral("ep"))) << qPrintable(trace);

    trace.clear();
    QEventLoop outer;
    post([&] {
        QEventLoop nested;
        QString nestedTrace;
        // While the nested loop runs, each p goes to `trace` but each e collects in `nestedTrace`
        // and is appended afterwards, so the final check counts p's and ignores their place.
        runBusyChain(nested, 3, nestedTrace);
        trace += nestedTrace;
        outer.quit();
    });
    outer.exec();
    RunLoop::removeEndOfPassAction(token);
    // Of three nested events, two are followed by another pass, so two p's are due even if the
    // quitting pass adds none.
    EXPECT_GE(trace.count(QLatin1Char('p')), 2) << qPrintable(trace);
}

TEST(RunLoopTest, EndOfPassActionsRunByOrderAndRemovedOnesStopAtOnce)
{
    QStringList calls;
    // Captured by reference because the action that removes order 7 is built before that token
    // exists; it is assigned before any events are pumped.
    RunLoop::Token late = 0;
    const RunLoop::Token tokens[] = {
        RunLoop::addEndOfPassAction([&] { calls << "order 5"; }, 5),
        RunLoop::addEndOfPassAction([&] { calls << "order -1"; }, -1),
        RunLoop::addEndOfPassAction(
            [&] {
                calls << "order 0, removes order 7";
                RunLoop::removeEndOfPassAction(late);
            },
            0),
        RunLoop::addEndOfPassAction([&] { calls << "second order 0"; }, 0),
    };
    late = RunLoop::addEndOfPassAction([&] { calls << "order 7"; }, 7);

    post([] {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calls.isEmpty(); }, 1000));
    for (RunLoop::Token token : tokens)
        RunLoop::removeEndOfPassAction(token);

    // Lower orders run first, equal ones in the order they were added. Order 7 was still
    // registered when the pass began, yet must not run once removed midway.
    EXPECT_EQ(calls, (QStringList{"order -1", "order 0, removes order 7", "second order 0", "order 5"}));
    EXPECT_EQ(RunLoop::addEndOfPassAction(nullptr), 0u);
}

TEST(RunLoopTest, RemovingARunningActionOffTheMainThreadWaitsUntilItEnds)
{
    QSemaphore actionStarted;
    std::atomic<bool> removalReturned = false;
    bool started = false;
    bool removalReturnedWhileRunning = false;
    const auto token = RunLoop::addEndOfPassAction([&] {
        if (std::exchange(started, true))
            return;
        // From here the action holds its thread for at most 50 * 10 ms = 500 ms. A removal that
        // returns in that time sets the flag, which ends the loop early and is recorded below.
        actionStarted.release();
        // A removal that does not wait returns meanwhile.
        for (int i = 0; i < 50 && !removalReturned; ++i)
            QThread::msleep(10);
        removalReturnedWhileRunning = removalReturned;
    });
    std::thread remover([&] {
        // The semaphore ensures that removal is requested while the action is running, not before.
        if (actionStarted.tryAcquire(1, 10000))
            RunLoop::removeEndOfPassAction(token);
        removalReturned = true;
    });
    post([] {});
    // Not an ASSERT: returning early would destroy a thread that is not yet joined, which
    // terminates the program.
    EXPECT_TRUE(QTest::qWaitFor([&] { return removalReturned.load(); }, 10000));
    remover.join();
    EXPECT_TRUE(started);
    EXPECT_FALSE(removalReturnedWhileRunning);
}

TEST(RunLoopTest, ModeScopesNestAndEndInReverseOrder)
{
    EXPECT_EQ(RunLoop::currentMode(), RunLoop::Mode::Default);
    {
        // Leaving a scope brings back the mode in force when it was made, so the end of the inner
        // one gives ModalPanel and not Default.
        RunLoop::ModeScope modal(RunLoop::Mode::ModalPanel);
        EXPECT_EQ(RunLoop::currentMode(), RunLoop::Mode::ModalPanel);
        {
            RunLoop::ModeScope tracking(RunLoop::Mode::EventTracking);
            EXPECT_EQ(RunLoop::currentMode(), RunLoop::Mode::EventTracking);
        }
        EXPECT_EQ(RunLoop::currentMode(), RunLoop::Mode::ModalPanel);
    }
    EXPECT_EQ(RunLoop::currentMode(), RunLoop::Mode::Default);
}

TEST(RunLoopTest, ApplicationModalAndPopUpWindowsChangeTheMode)
{
    QWindow plain;
    plain.show();
    EXPECT_EQ(RunLoop::currentMode(), RunLoop::Mode::Default);

    QWindow sheet;
    sheet.setModality(Qt::WindowModal);
    sheet.setTransientParent(&plain);
    sheet.show();
    EXPECT_EQ(RunLoop::currentMode(), RunLoop::Mode::Default) << "a sheet keeps the default mode";

    QWindow popUp;
    popUp.setFlags(Qt::Popup);
    popUp.show();
    EXPECT_EQ(RunLoop::currentMode(), RunLoop::Mode::EventTracking);

    {
        // The pop-up is still shown here, so the application-modal window has to outrank it.
        QWindow modal;
        modal.setModality(Qt::ApplicationModal);
        modal.show();
        EXPECT_EQ(RunLoop::currentMode(), RunLoop::Mode::ModalPanel);
    }
    EXPECT_EQ(RunLoop::currentMode(), RunLoop::Mode::EventTracking) << "a destroyed modal window no longer counts";
    popUp.hide();
    EXPECT_EQ(RunLoop::currentMode(), RunLoop::Mode::Default);
}

TEST(RunLoopTest, IdleSignalAnswersWhetherTheApplicationStayedQuiet)
{
    std::optional<bool> quiet;
    RunLoop::waitForIdle(std::chrono::milliseconds(30), [&](bool idle) { quiet = idle; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return quiet.has_value(); }, 2000));
    EXPECT_TRUE(*quiet);

    std::optional<bool> interrupted;
    QWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    // Thirty seconds is far beyond the two-second limit below, so an answer in time can come only
    // from the interruption.
    RunLoop::waitForIdle(std::chrono::seconds(30), [&](bool idle) { interrupted = idle; });
    QTest::keyClick(&window, Qt::Key_A);
    ASSERT_TRUE(QTest::qWaitFor([&] { return interrupted.has_value(); }, 2000));
    EXPECT_FALSE(*interrupted);

    std::optional<bool> modal;
    {
        RunLoop::ModeScope scope(RunLoop::Mode::ModalPanel);
        RunLoop::waitForIdle(std::chrono::milliseconds(10), [&](bool idle) { modal = idle; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return modal.has_value(); }, 2000));
    }
    EXPECT_FALSE(*modal);

    bool called = false;
    // The 50 ms wait covers the 10 ms period several times, so a callback that was not cancelled
    // would have shown up.
    RunLoop::cancelIdleWait(RunLoop::waitForIdle(std::chrono::milliseconds(10), [&](bool) { called = true; }));
    QTest::qWait(50);
    EXPECT_FALSE(called);
}
