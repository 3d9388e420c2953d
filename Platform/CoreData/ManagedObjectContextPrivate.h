/*
 * Packs lists of objects into the variant map that a notification carries, and makes Cocoa-domain
 * errors from a code and a text. The functions are inline and keep no state, so several source
 * files can include them without clashing definitions.
 */
#pragma once

// Helpers shared by the source files of ManagedObjectContext; not for other users.

#include "Error.h"
#include "KeyValueCoding.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"

#include <QtCore/QList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <memory>

namespace coredata::detail {

inline QVariantList objectValues(const QList<std::shared_ptr<ManagedObject>> &objects)
{
    QVariantList values;
    values.reserve(objects.size());
    for (const auto &object : objects)
        values.append(foundation::objectValue(object));
    return values;
}

// A change notification's user info: each non-empty list of objects under its key.
inline QVariantMap changedObjectsUserInfo(const QList<std::shared_ptr<ManagedObject>> &inserted,
                                          const QList<std::shared_ptr<ManagedObject>> &updated,
                                          const QList<std::shared_ptr<ManagedObject>> &deleted)
{
    QVariantMap userInfo;
    // A list without objects gets no key at all, so a receiver that looks the key up finds an
    // invalid variant, not an empty list.
    if (!inserted.isEmpty())
        userInfo.insert(InsertedObjectsKey, objectValues(inserted));
    if (!updated.isEmpty())
        userInfo.insert(UpdatedObjectsKey, objectValues(updated));
    if (!deleted.isEmpty())
        userInfo.insert(DeletedObjectsKey, objectValues(deleted));
    return userInfo;
}

// The user info holds the description alone, with no object or property to point at.
inline foundation::Error storeError(qint64 code, const QString &description)
{
    return foundation::Error(foundation::CocoaErrorDomain, code, {{foundation::LocalizedDescriptionKey, description}});
}

} // namespace coredata::detail
