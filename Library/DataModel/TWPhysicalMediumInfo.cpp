/*
 * Supplies the two media type lists and forwards questions about names, entity, class and value
 * kinds to TWManagedPhysicalMedium, so that callers need only the small header.
 */
#include "TWPhysicalMediumInfo.h"

#include "TWManagedPhysicalMedium.h"

namespace TWPhysicalMediumInfo {

using namespace TW;

const QStringList &bramblyLibraryNativeMediaTypes()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QStringList types = {TWBookMediaType,     TWMovieMediaType,     TWMusicMediaType,
                                      TWSoftwareMediaType, TWVideoGameMediaType, TWToyMediaType,
                                      TWGadgetMediaType,   TWToolMediaType,      TWApparelMediaType};
    return types;
}

const QStringList &mediaTypes()
{
    // Starts from the native list, so a type added there turns up here too, ahead of the mirrored
    // ones.
    static const QStringList types = bramblyLibraryNativeMediaTypes() +
                                     QStringList{TWiTunesAlbumMediaType, TWiTunesAudiobookMediaType,
                                                 TWiTunesMovieMediaType, TWiTunesShowMediaType, TWiTunesBookMediaType};
    return types;
}

QString localizedNameForMediaType(const QString &mediaType)
{
    return TWManagedPhysicalMedium::localizedNameForMediaType(mediaType);
}

QString localizedPluralNameForMediaType(const QString &mediaType)
{
    return TWManagedPhysicalMedium::localizedPluralNameForMediaType(mediaType);
}

const coredata::EntityDescription *entity()
{
    return TWManagedPhysicalMedium::classObject().entity();
}

const TWManagedObjectClass *objectClass()
{
    return &TWManagedPhysicalMedium::classObject();
}

int valueTypeForKeyPath(const QString &keyPath)
{
    return TWManagedPhysicalMedium::classObject().valueTypeForKeyPath(keyPath);
}

} // namespace TWPhysicalMediumInfo
