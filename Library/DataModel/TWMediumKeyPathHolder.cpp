/*
 * Adds or strips a key suffix after testing for it, so that adding never doubles it and stripping
 * leaves other keys whole.
 */
#include "TWMediumKeyPathHolder.h"

namespace TW {

namespace {

QString withSuffix(const QString &keyPath, const QString &suffix)
{
    return keyPath.endsWith(suffix) ? keyPath : keyPath + suffix;
}

QString withoutSuffix(const QString &keyPath, const QString &suffix)
{
    // Only one trailing suffix goes, and the match is case-sensitive: "titleForSorting" gives
    // "title", while "titleforsorting" stays as it is.
    return keyPath.endsWith(suffix) ? keyPath.chopped(suffix.size()) : keyPath;
}

} // namespace

QString keyPathForSorting(const QString &keyPath)
{
    return withSuffix(keyPath, TWKeySuffixForSorting);
}

QString keyPathFromKeyPathForSorting(const QString &keyPath)
{
    return withoutSuffix(keyPath, TWKeySuffixForSorting);
}

QString keyPathWithUUIDSuffix(const QString &keyPath)
{
    return withSuffix(keyPath, TWKeySuffixAsUUIDStringOrStrings);
}

QString keyPathByDeletingUUIDSuffix(const QString &keyPath)
{
    return withoutSuffix(keyPath, TWKeySuffixAsUUIDStringOrStrings);
}

} // namespace TW
