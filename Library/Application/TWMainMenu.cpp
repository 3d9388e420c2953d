#include "TWMainMenu.h"

#include "BKBugReportWindowController.h"
#include "StringTable.h"
#include "TWApplication.h"
#include "TWApplicationDelegate.h"

#include <QtGui/QAction>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenuBar>

void TWInstallMainMenu(QMainWindow *window, TWApplication *application)
{
    using foundation::localizedString;
    QMenuBar *bar = window->menuBar();

    QMenu *file = bar->addMenu(localizedString(QStringLiteral("&File"), QStringLiteral("MainMenu")));
    QAction *quit =
        file->addAction(localizedString(QStringLiteral("Quit Brambly Library"), QStringLiteral("MainMenu")));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    QObject::connect(quit, &QAction::triggered, application, &TWApplication::terminate);

    QMenu *help = bar->addMenu(localizedString(QStringLiteral("&Help"), QStringLiteral("MainMenu")));
    QObject::connect(
        help->addAction(localizedString(QStringLiteral("Brambly Library Help"), QStringLiteral("MainMenu"))),
        &QAction::triggered, application, &TWApplication::visitBramblyKestraneHelpWebsite);
    QObject::connect(help->addAction(localizedString(QStringLiteral("User Forums"), QStringLiteral("MainMenu"))),
                     &QAction::triggered, application, &TWApplication::visitBramblyKestraneUserForumsWebsite);
    QObject::connect(help->addAction(localizedString(QStringLiteral("Report a Problem…"), QStringLiteral("MainMenu"))),
                     &QAction::triggered, application, [] {
                         if (TWApplicationDelegate *delegate = TWApplicationDelegate::sharedDelegate())
                             delegate->bugReportWindowController()->showWindow();
                     });
    help->addSeparator();
    QObject::connect(
        help->addAction(localizedString(QStringLiteral("Brambly Kestrane Website"), QStringLiteral("MainMenu"))),
        &QAction::triggered, application, &TWApplication::visitBramblyKestraneWebsite);
}
