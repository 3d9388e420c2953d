/*
 * Turns a sort key and a direction into a short localized label: the item class tells what type of
 * value the key path holds, and that type picks a pair of names.
 */
#include "TWSortDescriptorMediumKeyPathHolder.h"

#include "SortDescriptor.h"
#include "StringTable.h"
#include "TWManagedObjectClass.h"
#include "TWManagedPhysicalMedium.h"

namespace TW {

QString localizedNameOfSortDirectionForSortKey(const QString &key, bool ascending)
{
    if (key.isNull())
        return {};
    // Index 0 is the ascending name and 1 the descending one, so a date key sorted descending
    // gives "Now–past".
    const char *names[2];
    switch (TWManagedPhysicalMedium::classObject().valueTypeForKeyPath(key)) {
    case TWMediumValueTypeCurrency:
        names[0] = "Low–high", names[1] = "High–low";
        break;
    case TWMediumValueTypeDecimal:
    case TWMediumValueTypeInteger:
        names[0] = "0–9", names[1] = "9–0";
        break;
    case TWMediumValueTypeBoolean:
        names[0] = "No–yes", names[1] = "Yes–no";
        break;
    case TWMediumValueTypeRating:
        names[0] = "1–5", names[1] = "5–1";
        break;
    case TWMediumValueTypeDate:
        names[0] = "Past–now", names[1] = "Now–past";
        break;
    case TWMediumValueTypeColorNames:
        names[0] = "Dark–light", names[1] = "Light–dark";
        break;
    // Value types without a case of their own read as text, which also leaves both names set on
    // every path.
    default:
        names[0] = "A–z", names[1] = "Z–a";
        break;
    }
    return foundation::localizedString(QString::fromUtf8(names[ascending ? 0 : 1]));
}

QString localizedNameOfSortDirection(const foundation::SortDescriptor &descriptor)
{
    return localizedNameOfSortDirectionForSortKey(descriptor.key(), descriptor.ascending());
}

} // namespace TW
