#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

namespace foundation {
class SortDescriptor;
}

// Reads the table columns and sort descriptors a version-2 shelf kept as archived data: a binary property list in
// which a sort descriptor is a dictionary tagged {"$class": "NSSortDescriptor", "key", "ascending", "selector"}.
// The data comes from a file the user chose, so only arrays, dictionaries, strings, numbers and tagged sort
// descriptors are accepted; anything else refuses the whole archive. Pure; any thread.
class TWLibraryV2ArchivedShelfSettings {
public:
    static inline const QString classKey = QStringLiteral("$class");
    static inline const QString sortDescriptorClassName = QStringLiteral("NSSortDescriptor");

    // The archived value, with each tagged sort descriptor turned into a foundation::SortDescriptor; none when
    // the data is no binary property list or holds anything not accepted.
    static std::optional<QVariant> unarchive(const QByteArray &data);

    // The column dictionaries of "archivedMediumTableColumns"; empty for empty or refused data.
    static QVariantList tableColumns(const QByteArray &data);
    // The sort descriptors of "archivedMediaSortDescriptors"; empty for empty or refused data.
    static QList<foundation::SortDescriptor> sortDescriptors(const QByteArray &data);
};
