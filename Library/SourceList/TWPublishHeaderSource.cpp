/*
 * Gives the publishing header its localized title and a persistent identifier made of a fixed
 * prefix and the header's own identifier string, so the identifier does not change with the
 * language.
 */
#include "TWPublishHeaderSource.h"

#include "StringTable.h"

TWPublishHeaderSource::TWPublishHeaderSource(TWSourceViewController *parentSource,
                                             std::shared_ptr<TWManagedRootShelf> rootShelf)
    : TWSourceViewController(parentSource, std::move(rootShelf))
{
    setTitle(foundation::localizedString(QStringLiteral("PUBLISH")));
}

TWPublishHeaderSource::~TWPublishHeaderSource() = default;

TWSourcePersistentIdentifier TWPublishHeaderSource::sourcePersistentIdentifier() const
{
    return QStringLiteral("OrderedHeader/") + headerIdentifier();
}
