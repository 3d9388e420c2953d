#pragma once

#include "TWCatalogueMediaTypes.h"

#include <QtCore/QStringList>

namespace coredata {
class EntityDescription;
}
class TWManagedObjectClass;

// What key names, rules and search read about items in general, without the physical medium's heavy header: the
// media types in their user-visible order (defined here, shared by TWManagedPhysicalMedium), their display names,
// and the entity and class of the physical medium. Any thread.
namespace TWPhysicalMediumInfo {

// The nine types the user catalogues, then the five of the media-library mirror.
const QStringList &bramblyLibraryNativeMediaTypes();
const QStringList &mediaTypes();

// Names from "humanReadableNamesForMediaTypes" and "humanReadablePluralNamesForMediaTypes"; a type the tables
// do not name reads as itself, no type as "PhysicalMedium".
QString localizedNameForMediaType(const QString &mediaType);
QString localizedPluralNameForMediaType(const QString &mediaType);

// The "PhysicalMedium" entity of the library model and the class object of its objects; null when missing.
const coredata::EntityDescription *entity();
const TWManagedObjectClass *objectClass();

// The value kind of the key path for a physical medium (TWMediumValueType); none without the class.
int valueTypeForKeyPath(const QString &keyPath);

} // namespace TWPhysicalMediumInfo
