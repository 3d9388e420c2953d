/*
 * Gives the friends header its localized title at construction and a persistent identifier built
 * from a fixed string, so the identifier stays the same whatever language the title appears in.
 */
#include "TWFriendsHeaderSource.h"

#include "StringTable.h"

TWFriendsHeaderSource::TWFriendsHeaderSource(TWSourceViewController *parentSource,
                                             std::shared_ptr<TWManagedRootShelf> rootShelf)
    : TWSourceViewController(parentSource, std::move(rootShelf))
{
    setTitle(foundation::localizedString(QStringLiteral("FRIENDS")));
}

TWFriendsHeaderSource::~TWFriendsHeaderSource() = default;

TWSourcePersistentIdentifier TWFriendsHeaderSource::sourcePersistentIdentifier() const
{
    return QStringLiteral("OrderedHeader/") + headerIdentifier();
}
