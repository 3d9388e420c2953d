/*
 * Gives wishlist items one shared class object, and leaves their deletion to the base class,
 * adding only a name for the undo step.
 */
#include "TWManagedWishlistMedium.h"

#include "StringTable.h"
#include "StringWithFormat.h"
#include "UndoManager.h"

const TWManagedWishlistMediumClass &TWManagedWishlistMedium::classObject()
{
    // Built on the first call; the base's class object is an argument, so it exists before this
    // one.
    static const TWManagedWishlistMediumClass mediumClass(QStringLiteral("TWManagedWishlistMedium"),
                                                          &TWManagedConceptualMedium::classObject(),
                                                          QStringLiteral("WishlistMedium"));
    return mediumClass;
}

bool TWManagedWishlistMedium::userRequestsDeleteWithUndo(bool withUndo)
{
    // Read first: a deleted item no longer answers its title reliably.
    const QString itemTitle = bestKnownTitle();
    // A false from the base ends here, so the undo manager keeps whatever action name it had.
    if (!TWManagedConceptualMedium::userRequestsDeleteWithUndo(withUndo))
        return false;
    foundation::UndoManager *manager = undoManager();
    // During an undo or redo this code leaves the action name alone; without a manager the
    // deletion still counts as done.
    if (manager && !manager->isUndoing() && !manager->isRedoing())
        manager->setActionName(foundation::stringWithFormat(
            foundation::localizedString(QString::fromUtf8("Remove “%@” from Wishlist")), itemTitle));
    return true;
}
