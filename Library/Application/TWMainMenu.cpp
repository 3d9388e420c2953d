#include "TWMainMenu.h"

#include "BKBugReportWindowController.h"
#include "MenuValidation.h"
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

    // Help items go through the responder chain, whose last link is the application.
    auto *validation = new appkit::MenuValidation(window);
    QMenu *help = bar->addMenu(localizedString(QStringLiteral("&Help"), QStringLiteral("MainMenu")));
    validation->addAction(help, localizedString(QStringLiteral("Brambly Library Help"), QStringLiteral("MainMenu")),
                          "visitBramblyKestraneHelpWebsite:");
    validation->addAction(help, localizedString(QStringLiteral("User Forums"), QStringLiteral("MainMenu")),
                          "visitBramblyKestraneUserForumsWebsite:");
    QObject::connect(help->addAction(localizedString(QStringLiteral("Report a Problem…"), QStringLiteral("MainMenu"))),
                     &QAction::triggered, application, [] {
                         if (TWApplicationDelegate *delegate = TWApplicationDelegate::sharedDelegate())
                             delegate->bugReportWindowController()->showWindow();
                     });
    help->addSeparator();
    validation->addAction(help, localizedString(QStringLiteral("Brambly Kestrane Website"), QStringLiteral("MainMenu")),
                          "visitBramblyKestraneWebsite:");
}
