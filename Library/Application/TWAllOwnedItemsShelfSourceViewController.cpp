/*
 * Sets up a shelf that lists the media whose rootShelf is the given shelf, by handing the base
 * class an entity name and a predicate, and builds its persistent identifier from that shelf's
 * identifier.
 */
#include "TWAllOwnedItemsShelfSourceViewController.h"

#include "KeyValueCoding.h"
#include "Predicate.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedRootShelf.h"

// Only a null title, which is also the default, becomes the localized "Library"; an empty but
// non-null one is kept. The last argument is false for a null shelf.
TWAllOwnedItemsShelfSourceViewController::TWAllOwnedItemsShelfSourceViewController(
    TWSourceViewController *parentSource, std::shared_ptr<TWManagedRootShelf> shelf, QString title)
    : TWShelfSourceViewController(parentSource, shelf,
                                  title.isNull() ? foundation::localizedString(QStringLiteral("Library")) : title,
                                  QString(), TWMediumEntityName,
                                  foundation::Predicate::predicateWithFormat(QStringLiteral("rootShelf = %@"),
                                                                             {foundation::objectValue(shelf)}),
                                  shelf && shelf->isInUsersPersonalLibrary())
{}

TWAllOwnedItemsShelfSourceViewController::~TWAllOwnedItemsShelfSourceViewController() = default;

TWSourcePersistentIdentifier TWAllOwnedItemsShelfSourceViewController::sourcePersistentIdentifier() const
{
    return foundation::stringWithFormat(QStringLiteral("%@/OwnedItems"), rootShelfIdentifier());
}
