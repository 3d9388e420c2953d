/*
 * Tests the named log windows, which collect lines from the main thread and from workers into a
 * text view, each with a time stamp and, for workers, the thread's name. A boolean in the user
 * defaults, stored under the window's name, switches each log on or off, so a test sets that key
 * before it logs. Text is read only after events have run, because lines may still be on their way
 * to the window. Windows are looked up by name and can outlast a test, which is why several tests
 * use a log of their own.
 */
#include "BKLogWindowController.h"

#include "TWApplicationMain.h"
#include "TWDataModelLog.h"
#include "UserDefaults.h"

#include <QtCore/QProcess>

#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtGui/QTextCursor>
#include <QtTest/QTest>
#include <QtWidgets/QTextEdit>
#include <gtest/gtest.h>

namespace {

foundation::UserDefaults &defaults()
{
    return foundation::UserDefaults::standard();
}

// Gives an empty string both for an empty window and for a log without one; a test that must tell
// them apart asks for the controller itself.
QString windowText(const QString &name)
{
    BKLogWindowController *controller = BKLogWindowController::logWindowWithName(name);
    return controller ? controller->logTextView()->toPlainText() : QString();
}

TEST(BKLogWindowController, DisabledLogEvaluatesNothing)
{
    defaults().setBoolForKey(false, BKLogWindowController::amazonLookupLogWindow);
    int evaluated = 0;
    // The increment is a probe: the macro has to check the default before it evaluates its
    // arguments, so a log that is off costs no formatting.
    BK_LOG_INTO_WINDOW(BKLogWindowController::amazonLookupLogWindow, QStringLiteral("%d"), ++evaluated);
    QCoreApplication::processEvents();
    EXPECT_EQ(evaluated, 0);
    EXPECT_EQ(BKLogWindowController::logWindowWithName(BKLogWindowController::amazonLookupLogWindow), nullptr);
}

TEST(BKLogWindowController, WorkerLinesCarryTheThreadNameAndMainLinesDoNot)
{
    defaults().setBoolForKey(true, BKLogWindowController::amazonLookupLogWindow);
    QThread *io = QThread::create([] {
        BK_LOG_INTO_WINDOW(BKLogWindowController::amazonLookupLogWindow, QStringLiteral("fetched %ld items"), 3L);
    });
    io->setObjectName(QStringLiteral("io"));
    io->start();
    // Blocks the main thread until the worker has logged, which fixes the order of the two lines.
    // It also means that logging must not wait for the main thread, or neither would go on.
    io->wait();
    delete io;
    BK_LOG_INTO_WINDOW(BKLogWindowController::amazonLookupLogWindow, QStringLiteral("on main"));
    QCoreApplication::processEvents();

    const QStringList lines = windowText(BKLogWindowController::amazonLookupLogWindow).split(QLatin1Char('\n'));
    // Two lines and the empty piece after the final line break.
    ASSERT_EQ(lines.size(), 3);
    const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
    EXPECT_TRUE(stamp.match(lines[0]).hasMatch()) << lines[0].toStdString();
    // The stamp takes twelve characters, as in 12:34:56.789, and a space follows, so the message
    // starts at 13.
    EXPECT_EQ(lines[0].mid(13), QStringLiteral("[io]: fetched 3 items"));
    EXPECT_EQ(lines[1].mid(13), QStringLiteral("on main"));
    EXPECT_EQ(lines[2], QString());

    QTextEdit *view =
        BKLogWindowController::logWindowWithName(BKLogWindowController::amazonLookupLogWindow)->logTextView();
    QTextCursor cursor(view->document());
    // charFormat() describes the character before the cursor. Position 1 is thus the first digit
    // of the stamp, and position 20 the "f" of "fetched", well inside the message.
    cursor.setPosition(1);
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(Qt::blue));
    cursor.setPosition(20);
    EXPECT_NE(cursor.charFormat().foreground().color(), QColor(Qt::blue));
}

TEST(BKLogWindowController, WindowFollowsItsDefaultAndClosingEmptiesIt)
{
    const QString name = BKLogWindowController::periodicEventsLogWindow;
    defaults().setBoolForKey(true, name);
    BKLogWindowController::logStringIntoWindowNamed(name, QDateTime::currentDateTime(), QStringLiteral("first"));
    QCoreApplication::processEvents();
    BKLogWindowController *controller = BKLogWindowController::logWindowWithName(name);
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->window()->isVisible());

    // Takes effect at once, with no events run in between. The window is hidden rather than
    // destroyed: the lookup by name gives null, but switching the log on again brings back the
    // same controller with its text.
    defaults().setBoolForKey(false, name);
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_EQ(BKLogWindowController::logWindowWithName(name), nullptr);
    defaults().setBoolForKey(true, name);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(BKLogWindowController::logWindowWithName(name), controller);
    EXPECT_TRUE(controller->logTextView()->toPlainText().contains(QStringLiteral("first")));

    // Unlike switching the log off, closing the window throws its text away.
    controller->window()->close();
    EXPECT_TRUE(controller->logTextView()->toPlainText().isEmpty());
}

TEST(BKLogWindowController, DataModelLinesFromWorkersCarryTheThreadName)
{
    const QString name = BKLogWindowController::automaticDeletionsLogWindow;
    defaults().setBoolForKey(true, name);
    // The data model has a logging macro of its own, whose lines reach the windows through this
    // handler. Its constant must name the same window as the controller's, because the text is
    // read back under the latter.
    TWInstallLogIntoWindowHandler();
    QThread *store = QThread::create(
        [] { TW_LOG_INTO_WINDOW(TW::automaticDeletionsLogWindow, QStringLiteral("deleted %d objects"), 2); });
    store->setObjectName(QStringLiteral("store"));
    store->start();
    store->wait();
    delete store;
    TW_LOG_INTO_WINDOW(TW::automaticDeletionsLogWindow, QStringLiteral("swept"));
    QCoreApplication::processEvents();
    TW::setLogIntoWindowHandler({});

    const QStringList lines = windowText(name).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The window may hold earlier lines, so only the last two are compared.
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[lines.size() - 2].mid(13), QStringLiteral("[store]: deleted 2 objects"));
    EXPECT_EQ(lines.last().mid(13), QStringLiteral("swept"));
    defaults().removeObjectForKey(name);
}

// The way README.md tells users to switch a log on while the application runs.
TEST(BKLogWindowController, LogSwitchedOnInThePreferencesFileWhileRunningShowsItsWindow)
{
    const QString name = BKLogWindowController::insertUpdateDeleteLogWindow;
    defaults().removeObjectForKey(name);
    // As at every launch, so the file has its [General] section.
    defaults().setBoolForKey(true, QStringLiteral("NSQuitAlwaysKeepsWindows"));
    // Writes the file now, so that sed finds the section to edit.
    defaults().synchronize();
    ASSERT_EQ(BKLogWindowController::logWindowWithName(name), nullptr);
    // Deletes any line for this key, then adds "key=true" right below the [General] header; the &
    // puts the matched header back.
    const QString script = QStringLiteral("/^%1=/d; s/^\\[General\\]$/&\\n%1=true/").arg(name);
    ASSERT_EQ(QProcess::execute(QStringLiteral("sed"), {QStringLiteral("-i"), script, defaults().settingsFilePath()}),
              0);
    // Nothing here asks the defaults to reload. The change on disk has to be noticed within five
    // seconds while qWaitFor keeps the event loop running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return defaults().boolForKey(name); }, 5000));
    BKLogWindowController::logStringIntoWindowNamed(name, QDateTime::currentDateTime(), QStringLiteral("inserted"));
    QCoreApplication::processEvents();
    BKLogWindowController *controller = BKLogWindowController::logWindowWithName(name);
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_TRUE(controller->logTextView()->toPlainText().contains(QStringLiteral("inserted")));
    // A missing key counts as off, so removing it both hides the window and cleans up.
    defaults().removeObjectForKey(name);
    EXPECT_FALSE(controller->window()->isVisible());
}

} // namespace
