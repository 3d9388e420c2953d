/*
 * Checks which timers may fire while something modal is on screen. One-shot timers set a flag that
 * is read during the modal state and again after it, first with dialogs run by exec(), then with a
 * window-modal sheet, then with a session pumped by repeated calls of run() until it has an
 * answer. The run loop's current mode is also read directly, during the session and around an open
 * menu.
 */
#include "ModalSession.h"

#include "RunLoop.h"
#include "Timer.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <gtest/gtest.h>

using appkit::ModalSession;
using foundation::RunLoop;
using foundation::Timer;
using namespace std::chrono_literals;

namespace {

// Runs `dialog` with exec(); while it runs, records whether the timer fired by the time `check` comes, then
// closes it.
bool firedWhileExecuting(QDialog &dialog, const bool &fired)
{
    // Starts as true so that a dialog closing before the check has run fails a caller that expects
    // false.
    bool firedDuringDialog = true;
    // 150 ms leaves the callers' 20 ms timers ample time to come due first. The flag is a
    // reference, so it is read at that moment, and done() then lets exec() return.
    QTimer::singleShot(150, &dialog, [&] {
        firedDuringDialog = fired;
        dialog.done(0);
    });
    dialog.exec();
    return firedDuringDialog;
}

} // namespace

TEST(ModalSessionTest, DefaultModeTimerDueDuringAModalDialogFiresOnlyAfterItCloses)
{
    QWidget window;
    window.show();
    for (bool messageBox : {false, true}) {
        bool fired = false;
        Timer::scheduledTimer(20ms, false, [&] { fired = true; });
        std::unique_ptr<QDialog> dialog;
        if (messageBox)
            dialog = std::make_unique<QMessageBox>(QMessageBox::Information, "Title", "Text", QMessageBox::Ok, &window);
        else
            dialog = std::make_unique<QDialog>(&window);
        EXPECT_FALSE(firedWhileExecuting(*dialog, fired)) << (messageBox ? "message box" : "dialog");
        // Besides proving that the timer was only delayed, the wait lets it write to this round's
        // flag before the flag goes out of scope.
        EXPECT_TRUE(QTest::qWaitFor([&] { return fired; }, 2000));
    }
}

TEST(ModalSessionTest, CommonModeTimerAndSheetsDoNotWait)
{
    QWidget window;
    window.show();
    bool commonFired = false;
    Timer::scheduledTimer(
        20ms, false, [&] { commonFired = true; }, Timer::Modes::Common);
    QDialog dialog(&window);
    EXPECT_TRUE(firedWhileExecuting(dialog, commonFired));

    bool defaultFired = false;
    Timer::scheduledTimer(20ms, false, [&] { defaultFired = true; });
    QDialog sheet(&window);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return defaultFired; }, 2000)) << "a window-modal sheet keeps the default mode";
    sheet.close();
}

TEST(ModalSessionTest, PumpedSessionHoldsTimersBlocksOtherWindowsAndAnswersStop)
{
    QWidget window;
    window.show();
    QWidget panel;
    bool fired = false;
    Timer::scheduledTimer(10ms, false, [&] { fired = true; });
    {
        ModalSession session(&panel);
        EXPECT_TRUE(session.isRunning());
        EXPECT_TRUE(panel.isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), &panel);
        EXPECT_EQ(RunLoop::currentMode(), RunLoop::Mode::ModalPanel);
        // Outlasts the 10 ms timer, so it is overdue and still held back when the flag is checked
        // below.
        QTest::qWait(30);
        EXPECT_EQ(session.run(), ModalSession::Continue);
        EXPECT_FALSE(fired);

        // The stop comes out of event handling, so it is a later run() that reports it.
        QTimer::singleShot(0, &panel, [&] { session.stop(); }); // the panel's Cancel button
        int response = ModalSession::Continue;
        // Bounded to 100 rounds, so a session that never answers fails the test instead of hanging
        // it.
        for (int i = 0; i < 100 && response == ModalSession::Continue; ++i) {
            response = session.run();
            QThread::msleep(1);
        }
        EXPECT_EQ(response, ModalSession::Stop);
        session.abort();
        EXPECT_EQ(session.run(), ModalSession::Stop) << "the first answer sticks";
        // Ends the session before its destructor runs at the closing brace, so that the panel's
        // restored modality can be checked first.
        session.end();
        EXPECT_FALSE(session.isRunning());
        EXPECT_EQ(panel.windowModality(), Qt::NonModal);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired; }, 2000));
}

TEST(ModalSessionTest, OpenMenuIsEventTracking)
{
    QMenu menu;
    menu.addAction(QStringLiteral("Item"));
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }, 1000));
    EXPECT_EQ(RunLoop::currentMode(), RunLoop::Mode::EventTracking);
    menu.close();
    // The mode is back as soon as close() returns, with no event processing in between.
    EXPECT_EQ(RunLoop::currentMode(), RunLoop::Mode::Default);
}
