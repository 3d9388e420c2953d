#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>

namespace foundation {
class Error;
}

// The table from the catalogue's product groups to the library's media types, built from the resource
// "BramblyLibraryMediaTypeToAmazonProductGroupMap.plist".
namespace TW {

using ProductGroupTable = QHash<QString, QString>;

// Builds the table from the property list at `path`; an empty table and an error (naming a repeated product
// group) when the file is missing or malformed.
ProductGroupTable TWMakeProductGroupToMediaTypeTable(const QString &path, foundation::Error *error);

// The shared table, built once on first use from the application's resource; any thread. The resource is part
// of the application, so a table that cannot be built stops the process.
const ProductGroupTable &TWKnownProductGroupNamesToMediaTypeTable();

} // namespace TW
