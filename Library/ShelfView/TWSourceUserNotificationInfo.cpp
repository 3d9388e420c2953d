/*
 * Converts the notification value to and from a variant map, using the same three keys both ways.
 * Fields at their defaults are left out, so a default value gives an empty map.
 */
#include "TWSourceUserNotificationInfo.h"

#include "BKSafePlistReader.h"

QVariantMap TWSourceUserNotificationInfo::dictionary() const
{
    QVariantMap dictionary;
    if (!sourcePersistentIdentifier.isEmpty())
        dictionary.insert(sourcePersistentIdentifierKey, sourcePersistentIdentifier);
    if (alwaysPresent)
        dictionary.insert(alwaysPresentKey, true);
    if (!type.isEmpty())
        dictionary.insert(typeKey, type);
    return dictionary;
}

TWSourceUserNotificationInfo TWSourceUserNotificationInfo::fromDictionary(const QVariantMap &userInfo)
{
    TWSourceUserNotificationInfo info;
    const std::optional<BKSafePlistReader> reader = BKSafePlistReader::initWithDictionary(userInfo);
    // A dictionary the reader does not accept yields the default value: both strings empty and
    // alwaysPresent false.
    if (!reader)
        return info;
    info.sourcePersistentIdentifier = reader->stringForKey(sourcePersistentIdentifierKey).value_or(QString());
    info.alwaysPresent = reader->boolForKey(alwaysPresentKey);
    info.type = reader->stringForKey(typeKey).value_or(QString());
    return info;
}
