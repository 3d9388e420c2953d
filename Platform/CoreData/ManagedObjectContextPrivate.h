#pragma once

// Helpers shared by the source files of ManagedObjectContext; not for other users.

#include "Error.h"
#include "KeyValueCoding.h"
#include "ManagedObject.h"

#include <QtCore/QList>
#include <QtCore/QVariantList>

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

inline foundation::Error storeError(qint64 code, const QString &description)
{
    return foundation::Error(foundation::CocoaErrorDomain, code, {{foundation::LocalizedDescriptionKey, description}});
}

} // namespace coredata::detail
