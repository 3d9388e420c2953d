#pragma once

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariant>

namespace coredata {
class AttributeDescription;
}

// The vocabulary of version 1's library file, "Library Media Data.xml": item kinds, the translation of item
// attributes to medium attributes and the rules that turn attribute text into values. Functions only; any thread.
namespace TWLibraryV1Format {

inline const QString dataFileName = QStringLiteral("Library Media Data.xml");

// Item element name -> media type, for the kinds that are read ("software" and others are not).
const QHash<QString, QString> &mediaTypesByItemElementName();
// XML attribute name -> medium attribute (55 pairs: "uuid", "created" and "lookuptime" map to themselves).
const QHash<QString, QString> &readerTranslation();
// Attribute names read as nothing.
const QSet<QString> &ignoredAttributeNames();

// The text as a value of the attribute's type: integers and booleans through a single-precision number rounded
// half to even, decimals and floating point through a single-precision number, dates as "%d-%m-%Y" (an invalid
// value when the text does not parse), strings unchanged. Invalid for other types.
QVariant valueForAttribute(const coredata::AttributeDescription &attribute, const QString &text);

// "%d-%m-%Y", one or two digits for day and month; an invalid date when it does not parse.
QDateTime dateFromDayMonthYear(const QString &text);
// "created": seconds since 1 January 2001 00:00:00 UTC.
QDateTime dateFromReferenceSeconds(const QString &text);
// "players": a leading integer (the minimum) and the next one (the maximum, else the minimum); false when the text
// has no leading integer.
bool playersFromText(const QString &text, qint64 *minimum, qint64 *maximum);

// Whether the text is a UUID in its canonical 8-4-4-4-12 hexadecimal form, the only form taken from a file: the
// UUID names files later on.
bool isCanonicalUUIDString(const QString &text);

} // namespace TWLibraryV1Format
