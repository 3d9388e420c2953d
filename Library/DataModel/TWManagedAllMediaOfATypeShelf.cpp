/*
 * Gives typed access to two values kept in the shelf's key-value storage, the media type it stands
 * for and the item count it is ordered by, and supplies the class object that links it to the
 * general shelf class.
 */
#include "TWManagedAllMediaOfATypeShelf.h"

namespace {
const QString mediaTypeKey = QStringLiteral("mediaType");
const QString cachedCountKey = QStringLiteral("cachedMediaCountForOrdering");
} // namespace

const TWManagedShelfClass &TWManagedAllMediaOfATypeShelf::classObject()
{
    static const TWManagedShelfClass shelfClass(QStringLiteral("TWManagedAllMediaOfATypeShelf"),
                                                &TWManagedShelf::classObject(), QStringLiteral("AllMediaOfATypeShelf"));
    return shelfClass;
}

QString TWManagedAllMediaOfATypeShelf::mediaType() const
{
    // Read often while shelves are ordered and drawn; no notification is needed for a value that never changes.
    return primitiveValueForKey(mediaTypeKey).toString();
}

void TWManagedAllMediaOfATypeShelf::setMediaType(const QString &mediaType)
{
    setValueForKey(mediaType, mediaTypeKey);
}

qint64 TWManagedAllMediaOfATypeShelf::cachedMediaCountForOrdering() const
{
    // A value that is missing or no number reads as 0 here.
    return valueForKey(cachedCountKey).toLongLong();
}

void TWManagedAllMediaOfATypeShelf::setCachedMediaCountForOrdering(qint64 count)
{
    setValueForKey(count, cachedCountKey);
}
