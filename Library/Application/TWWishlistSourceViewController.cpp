/*
 * Sets up the wishlist as a media table over "WishlistMedium" objects, limited by a predicate to
 * those of the given root shelf; the remaining table behaviour is inherited.
 */
#include "TWWishlistSourceViewController.h"

#include "KeyValueCoding.h"
#include "Predicate.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWManagedRootShelf.h"

// The shelf is passed on by copy because the predicate needs it too: moving it in one argument
// could leave the other with null.
TWWishlistSourceViewController::TWWishlistSourceViewController(TWSourceViewController *parentSource,
                                                               std::shared_ptr<TWManagedRootShelf> rootShelf)
    : TWMediaTableSourceViewController(parentSource, rootShelf, foundation::localizedString(QStringLiteral("Wishlist")),
                                       QString(), QStringLiteral("WishlistMedium"),
                                       foundation::Predicate::predicateWithFormat(QStringLiteral("rootShelf = %@"),
                                                                                  {foundation::objectValue(rootShelf)}))
{}

TWWishlistSourceViewController::~TWWishlistSourceViewController() = default;

// The suffix isn't localized, unlike the title, so the identifier doesn't change with the user's
// language.
TWSourcePersistentIdentifier TWWishlistSourceViewController::sourcePersistentIdentifier() const
{
    return foundation::stringWithFormat(QStringLiteral("%@/Wishlist"), rootShelfIdentifier());
}
