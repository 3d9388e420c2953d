#include "TWMainMenu.h"

#include "TWApplication.h"

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenuBar>
#include <gtest/gtest.h>

namespace {

QAction *findAction(QMainWindow &window, const QString &text)
{
    for (QAction *action : window.menuBar()->findChildren<QAction *>())
        if (action->text() == text)
            return action;
    return nullptr;
}

TEST(TWMainMenu, QuitItemEndsTheEventLoop)
{
    QMainWindow window;
    TWInstallMainMenu(&window, TWApplication::sharedApplication());
    window.show();
    QAction *quit = findAction(window, QStringLiteral("Quit Brambly Library"));
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(QKeySequence::Quit));
    QTimer::singleShot(0, quit, &QAction::trigger);
    // A second timer would end the loop if Quit did nothing.
    // It is the test's own, so it never fires into a later test.
    bool timedOut = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    watchdog.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(TWApplication::sharedApplication()->isTerminating());
}

} // namespace
