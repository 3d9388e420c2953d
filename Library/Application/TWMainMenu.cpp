/*
 * Builds the window's menu bar from a static table in which an entry is a separator, a command, a
 * submenu or a disabled line, and submenus are filled by recursion. One validation object per
 * installation receives the commands and the menus it has to watch, so enabling and sending go
 * through the responder chain and not through this code. The Share and Reveal on Shelf submenus
 * stay empty in the table; on each opening they are filled by whichever responder takes their
 * command at that moment. Quit and the problem report do not use the chain and are connected
 * directly. The table holds untranslated keys, which are looked up when the menus are installed.
 */
#include "TWMainMenu.h"

#include "BKBugReportWindowController.h"
#include "MenuValidation.h"
#include "ResponderChain.h"
#include "StringTable.h"
#include "TWApplication.h"
#include "TWApplicationDelegate.h"
#include "TWMediaActionResponder.h"
#include "TWShelfSourceViewController.h"

#include <QtGui/QAction>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenuBar>

namespace {

// One entry of a menu: an item sending an action through the responder chain, a separator (no title) or a submenu
// (its entries).
struct MenuEntry {
    // UTF-8 key into the MainMenu string table. Null makes the entry a separator, which is what an
    // empty {} in the table gives.
    const char *title = nullptr;
    // Written with its trailing colon. Without an action, a tag or children make the entry a
    // submenu; with none of these it becomes a disabled item.
    const char *action = nullptr;
    // Handed on only for entries with an action; empty means no shortcut.
    QKeySequence shortcut = {};
    // Zero counts as no tag. A nonzero tag is enough to make an entry without action a submenu,
    // even when it has no children.
    int tag = 0;
    // The element type is still incomplete at this point, which std::vector permits since C++17.
    std::vector<MenuEntry> submenu = {};
};

// A top-level menu. File and Shelf share tag 0, so the tag alone does not identify every menu.
struct Menu {
    const char *title;
    int tag;
    std::vector<MenuEntry> entries;
};

// The menus of the library window, with the tags other parts find them by: Edit 33, View 65, Item 66 (with its
// Share 68 and Reveal on Shelf 69 submenus). Items whose command nobody takes yet stay disabled.
const std::vector<Menu> &mainMenuTable()
{
    // Built on the first call and kept for the whole run, so references to its elements stay valid
    // and their addresses can be compared.
    static const std::vector<Menu> table{
        {"&File",
         0,
         {
             {"New Item", "createNewItemManually:", QKeySequence::New},
             {},
             {"Import",
              nullptr,
              {},
              0,
              {{"From Brambly Library 1…", "importFromVersion1:"},
               {"From Brambly Library 2…", "importFromVersion2:"},
               {"From Brambly Library 3…", "importFromVersion3:"},
               {"From Text File…", "importText:"}}},
             {"Export",
              nullptr,
              {},
              0,
              {{"To Another Application…", "exportToApplication:"},
               {"To Brambly Library 1.5…", "exportToLibrary1_5:"},
               {"To Brambly Library 3…", "exportToLibrary3:"}}},
             {},
             {"Custom Fields…", "showCustomAttributesSheet:"},
             {},
             {"Print…", "printDocument:", QKeySequence::Print},
         }},
        {"&Edit",
         33,
         {
             {"Undo", "undo:", QKeySequence::Undo},
             // The desktop's first redo key may be Ctrl+Y; the menu names the one that goes with Ctrl+Z.
             {"Redo", "redo:", QKeySequence(QStringLiteral("Ctrl+Shift+Z"))},
             {},
             {"Cut", "cut:", QKeySequence::Cut},
             {"Copy", "copy:", QKeySequence::Copy},
             {"Paste", "paste:", QKeySequence::Paste},
             {"Duplicate", "duplicate:", QKeySequence(QStringLiteral("Ctrl+D"))},
             {"Delete", "delete:", QKeySequence::Delete},
             {"Select All", "selectAll:", QKeySequence::SelectAll},
             {},
             {"Find", "activateSearchDisplayingInformativeText:", QKeySequence::Find},
             {"Search Field", "selectSearchField:", QKeySequence(QStringLiteral("Ctrl+Alt+F"))},
         }},
        {"&View",
         65,
         {
             // The favourite shelves take this placeholder's place.
             {"Favorite Shelves", nullptr},
             {},
             {"As Covers", "viewShelfSourceAsCovers:", QKeySequence(QStringLiteral("Ctrl+1"))},
             {"As List", "viewShelfSourceAsList:", QKeySequence(QStringLiteral("Ctrl+2"))},
             {"As Charts", "viewShelfSourceAsCharts:", QKeySequence(QStringLiteral("Ctrl+3"))},
             {},
             {"Hide Shelves List", "toggleSourceListExpanded:", QKeySequence(QStringLiteral("Ctrl+Alt+S"))},
             {"Show Right Sidebar", "toggleRightPaneExpanded:", QKeySequence(QStringLiteral("Ctrl+Alt+R"))},
             {"Show Details Window", "toggleDetachedDetailsWindow:", QKeySequence(QStringLiteral("Ctrl+I"))},
             {},
             {"Bookshelf Appearance…", "showBookshelfAppearanceWindow:"},
         }},
        {"&Shelf",
         0,
         {
             {"New Shelf", "selectYourShelfGhostSource:", QKeySequence(QStringLiteral("Ctrl+Shift+N"))},
             {"New Publishing Site", "selectPublishSiteShelfGhostSource:"},
             {"Add Friend", "selectFriendGhostSource:"},
         }},
        {"&Item",
         66,
         {
             {"New Shelf with Selection", "makeNewShelfFromSelectedMedia:"},
             {"Share", nullptr, {}, 68, {}},
             {"Reveal on Shelf", nullptr, {}, 69, {}},
             {},
             {"Open Content", "openBestAssociatedURLForSelectedMedia:", QKeySequence(QStringLiteral("Ctrl+O"))},
             {"Reveal in File Manager", "revealInFinderBestAssociatedURLForSelectedMedia:",
              QKeySequence(QStringLiteral("Ctrl+Shift+R"))},
             {"Choose File…", "chooseFileWithOpenPanelForAssociatedURL:"},
             {},
             {"Check In", "checkInSelectedMedia:"},
             {},
             {"Refresh Details from Internet", "refreshDetailsFromAmazonForSelectedMedia:",
              QKeySequence(QStringLiteral("Ctrl+R"))},
             {"Revert All Details from Internet", "overwriteDetailsFromAmazonForSelectedMedia:"},
             {},
             {"Search for Cover Art", "searchForCoverArtForSelectedMedia:"},
             {"Remove Custom Cover", "removeCustomCoverFromSelectedMedia:"},
             {},
             {"View on Store", "viewSelectedMediaOnAmazon:"},
             {"View Used on Store", "viewSelectedMediaUsedOnAmazon:"},
             {"Sell Used on Store", "sellSelectedMediaOnAmazon:"},
         }},
    };
    return table;
}

// Appends the entries in table order. The first matching case wins: no title, then an action, then
// a tag or children, then the disabled item. Import, for example, has no action and tag 0 but four
// children, so it becomes a submenu, and the recursion adds its four commands.
void addEntries(QMenu *menu, const std::vector<MenuEntry> &entries, appkit::MenuValidation *validation)
{
    using foundation::localizedString;
    for (const MenuEntry &entry : entries) {
        if (!entry.title) {
            menu->addSeparator();
            continue;
        }
        const QString title = localizedString(QString::fromUtf8(entry.title), QStringLiteral("MainMenu"));
        if (entry.action) {
            QAction *item = validation->addAction(menu, title, entry.action, entry.shortcut);
            appkit::MenuValidation::setTag(item, entry.tag);
        } else if (entry.tag || !entry.submenu.empty()) {
            QMenu *submenu = menu->addMenu(title);
            // A submenu appears in its parent as its menuAction, so the tag goes there.
            // TWMediaActionResponder::menuNeedsUpdate reads it from the same place to tell the two
            // submenus apart.
            appkit::MenuValidation::setTag(submenu->menuAction(), entry.tag);
            // The share and reveal submenus are filled by whoever takes their command now.
            if (entry.tag == TWMediaActionResponder::shareMenuTag ||
                entry.tag == TWMediaActionResponder::revealOnShelfMenuTag) {
                const QByteArray action = entry.tag == TWMediaActionResponder::shareMenuTag
                                              ? QByteArrayLiteral("shareSelectedMedia:")
                                              : QByteArrayLiteral("revealSelectedMediaOnShelf:");
                // The target is looked up on every opening, so the submenu follows the current
                // responder. When the target is of another kind or missing, the submenu is
                // emptied, or items made by an earlier responder would remain. The action is
                // captured by value because the handler runs long after this function has
                // returned.
                QObject::connect(submenu, &QMenu::aboutToShow, validation, [validation, submenu, action] {
                    if (auto *responder = qobject_cast<TWMediaActionResponder *>(
                            appkit::ResponderChain::targetForAction(action, validation->window(), nullptr)))
                        responder->menuNeedsUpdate(submenu);
                    else
                        submenu->clear();
                });
            }
            // Share and Reveal on Shelf have empty lists, so this adds nothing to them.
            addEntries(submenu, entry.submenu, validation);
            validation->watchMenu(submenu);
        } else {
            // Reached by the Favorite Shelves placeholder, which has neither action, tag nor
            // children.
            menu->addAction(title)->setEnabled(false);
        }
    }
}

// The zoom control (a label and a slider) goes right after the view-style items; the shown shelf enables it for the
// list and the covers while the menu is open.
void addZoomItemAfterViewStyleItems(QMenu *menu, appkit::MenuValidation *validation)
{
    QAction *zoom = TWShelfSourceViewController::makeZoomMenuItem(menu);
    // The table's commands get their action name through addAction; this item is made elsewhere
    // and needs it set separately.
    validation->setAction(zoom, "takeNormalizedZoom:");
    const QList<QAction *> items = menu->actions();
    // Searches by action name because titles are translated. Stopping at index + 1 keeps the
    // access to the following item in range; if As Charts were last, the zoom item would stay
    // where it is.
    for (qsizetype index = 0; index + 1 < items.size(); ++index) {
        if (appkit::MenuValidation::action(items.at(index)) == "viewShelfSourceAsCharts:") {
            // The item is inserted before the one that follows As Charts, which in the table is a
            // separator. The order becomes As Covers, As List, As Charts, zoom, separator.
            menu->removeAction(zoom);
            menu->insertAction(items.at(index + 1), zoom);
            break;
        }
    }
}

} // namespace

// Call once per window: the menus are appended to the bar without clearing it, so a second call
// would add them all again. Help comes last because it is added after the table's menus.
void TWInstallMainMenu(QMainWindow *window, TWApplication *application)
{
    using foundation::localizedString;
    QMenuBar *bar = window->menuBar();
    auto *validation = new appkit::MenuValidation(window);

    for (const Menu &menuSpec : mainMenuTable()) {
        QMenu *menu = bar->addMenu(localizedString(QString::fromUtf8(menuSpec.title), QStringLiteral("MainMenu")));
        // The responder finds the Item menu in the bar by this tag, since the title depends on the
        // language.
        appkit::MenuValidation::setTag(menu->menuAction(), menuSpec.tag);
        addEntries(menu, menuSpec.entries, validation);
        // 65 is the View menu, the one that holds the view-style items the zoom control is placed
        // after.
        if (menuSpec.tag == 65)
            addZoomItemAfterViewStyleItems(menu, validation);
        validation->watchMenu(menu);
        // Both sides refer to the same static table, so comparing addresses picks out the File
        // menu without relying on its title or on its tag, which is not unique.
        if (&menuSpec == &mainMenuTable().front()) {
            menu->addSeparator();
            QAction *quit =
                menu->addAction(localizedString(QStringLiteral("Quit Brambly Library"), QStringLiteral("MainMenu")));
            quit->setShortcut(QKeySequence::Quit);
            // On macOS this role lets Qt move the item into the application menu.
            quit->setMenuRole(QAction::QuitRole);
            // Connected straight to the application, so quitting does not depend on which
            // responder has the focus.
            QObject::connect(quit, &QAction::triggered, application, &TWApplication::terminate);
        }
    }

    // Help items go through the responder chain, whose last link is the application.
    QMenu *help = bar->addMenu(localizedString(QStringLiteral("&Help"), QStringLiteral("MainMenu")));
    validation->addAction(help, localizedString(QStringLiteral("Brambly Library Help"), QStringLiteral("MainMenu")),
                          "visitBramblyKestraneHelpWebsite:");
    validation->addAction(help, localizedString(QStringLiteral("User Forums"), QStringLiteral("MainMenu")),
                          "visitBramblyKestraneUserForumsWebsite:");
    // The application is the context object, so the connection ends with it.
    QObject::connect(help->addAction(localizedString(QStringLiteral("Report a Problem…"), QStringLiteral("MainMenu"))),
                     &QAction::triggered, application, [] {
                         // Fetched at the moment of the click; without a delegate nothing happens.
                         if (TWApplicationDelegate *delegate = TWApplicationDelegate::sharedDelegate())
                             delegate->bugReportWindowController()->showWindow();
                     });
    help->addSeparator();
    validation->addAction(help, localizedString(QStringLiteral("Brambly Kestrane Website"), QStringLiteral("MainMenu")),
                          "visitBramblyKestraneWebsite:");
    validation->watchMenu(help);
}
