#pragma once

#include <QtCore/QString>

namespace foundation {
class SortDescriptor;
}

// Names of the two directions of a sort key ("A–z", "Z–a", "Past–now" ...), by the kind of value the key holds for
// an item. Main thread (the names come from the string table through the item class).
namespace TW {

// Null for a null key.
QString localizedNameOfSortDirectionForSortKey(const QString &key, bool ascending);
QString localizedNameOfSortDirection(const foundation::SortDescriptor &descriptor);

} // namespace TW
