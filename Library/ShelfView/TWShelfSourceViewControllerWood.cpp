/*
 * Applies a wood choice to the shelf's managed object as one named, undoable change, and supplies
 * the class name of the editing popover. The path, the undo name and the processing of pending
 * changes follow in that order; a missing undo manager or context skips only its own step.
 */
#include "TWShelfSourceViewController.h"

#include "ManagedObjectContext.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWManagedShelf.h"
#include "TWSceneKitWoodTexturePackage.h"
#include "TWShelfEditingPopoverViewController.h"
#include "UndoManager.h"

void TWShelfSourceViewController::setWoodTexturePackage(const std::shared_ptr<TWSceneKitWoodTexturePackage> &package)
{
    const std::shared_ptr<TWManagedShelf> shelf = shelfManagedObject();
    if (!package || !shelf)
        return;
    // The persistent name is what the shelf stores; the localized name goes only into the undo
    // title.
    shelf->setWoodPartialPath(package->persistentName());
    if (foundation::UndoManager *undo = undoManager())
        undo->setActionName(foundation::stringWithFormat(
            foundation::localizedString(QStringLiteral("Change Wood to %@")), package->localizedName()));
    if (coredata::ManagedObjectContext *context = managedObjectContext())
        context->processPendingChanges();
}

QString TWShelfSourceViewController::editingPopoverViewControllerClass() const
{
    // Registered on first use: the popover class lives in the bookshelf library, which the source list cannot name.
    TWShelfEditingPopoverViewController::registerPopoverClass();
    return TWShelfEditingPopoverViewController::className();
}
