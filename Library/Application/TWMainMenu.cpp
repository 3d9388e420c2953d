#include "TWMainMenu.h"

#include "StringTable.h"
#include "TWApplication.h"

#include <QtGui/QAction>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenuBar>

void TWInstallMainMenu(QMainWindow *window, TWApplication *application)
{
    using foundation::localizedString;
    QMenuBar *bar = window->menuBar();

    QMenu *file = bar->addMenu(localizedString(QStringLiteral("&File"), QStringLiteral("MainMenu")));
    QAction *quit = file->addAction(localizedString(QStringLiteral("Quit Brambly Library"), QStringLiteral("MainMenu")));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    QObject::connect(quit, &QAction::triggered, application, &TWApplication::terminate);

    QMenu *help = bar->addMenu(localizedString(QStringLiteral("&Help"), QStringLiteral("MainMenu")));
    QObject::connect(help->addAction(localizedString(QStringLiteral("Brambly Library Help"), QStringLiteral("MainMenu"))),
                     &QAction::triggered, application, &TWApplication::visitBramblyKestraneHelpWebsite);
    QObject::connect(help->addAction(localizedString(QStringLiteral("User Forums"), QStringLiteral("MainMenu"))),
                     &QAction::triggered, application, &TWApplication::visitBramblyKestraneUserForumsWebsite);
    help->addSeparator();
    QObject::connect(help->addAction(localizedString(QStringLiteral("Brambly Kestrane Website"), QStringLiteral("MainMenu"))),
                     &QAction::triggered, application, &TWApplication::visitBramblyKestraneWebsite);
}
