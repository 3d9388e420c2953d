/*
 * Supplies the tables and text rules by which TWLibraryV1Importer turns version 1 XML into medium
 * values. For an item's attribute the importer first drops the ignored names, then translates the
 * name, then asks valueForAttribute for a value that fits the type the model declares.
 * Reference-second dates and player ranges have parsers of their own, because the declared type
 * alone cannot tell how to read them. An unparsable date or player range is reported as an invalid
 * value or false, while an unparsable number becomes 0. The only state is constant tables and
 * patterns, built on first use.
 */
#include "TWLibraryV1Format.h"

#include "ObjectModel.h"

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

#include <cmath>

namespace TWLibraryV1Format {

// The importer looks names up with value(), so an element name that is not a key yields an empty
// string, and that empty string is its signal to skip the element. The same keys decide how many
// items an import expects, so adding a kind here changes both together.
const QHash<QString, QString> &mediaTypesByItemElementName()
{
    static const QHash<QString, QString> kinds = {{QStringLiteral("book"), QStringLiteral("Book")},
                                                  {QStringLiteral("movie"), QStringLiteral("Movie")},
                                                  {QStringLiteral("music"), QStringLiteral("Music")},
                                                  {QStringLiteral("game"), QStringLiteral("VideoGame")}};
    return kinds;
}

// Several XML names share one target: "author", "director", "artist" and "developer" all end in
// creatorsCompositeString. Should one element carry two of them, the importer sets both in
// document order and the later one stays.
const QHash<QString, QString> &readerTranslation()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> pairs;
        // The keys "created" and "players" are not stored under these names; the importer catches
        // them and fills creationDate and the two player limits instead.
        const char *const rows[][2] = {
            {"uuid", "uuid"},
            {"created", "created"},
            {"lookuptime", "lookuptime"},
            {"asin", "asin"},
            {"associatedURL", "associatedURL"},
            {"aspect", "formatSingularString"},
            {"boxHeightInInches", "boxHeightInInches"},
            {"boxLengthInInches", "boxLengthInInches"},
            {"boxWeightInPounds", "boxWeightInPounds"},
            {"boxWidthInInches", "boxWidthInInches"},
            {"condition", "conditionSingularString"},
            {"country", "countryCode"},
            {"currentValue", "currentValue"},
            {"edition", "editionsCompositeString"},
            {"features", "featuresCompositeString"},
            {"genre", "genresCompositeString"},
            {"hasExperienced", "hasExperienced"},
            {"language", "languagesCompositeString"},
            {"location", "locationSingularString"},
            {"mediacount", "numberOfMedia"},
            {"numberInSeries", "numberInSeries"},
            {"owner", "ownerSingularString"},
            {"paid", "buyPrice"},
            {"published", "publishDate"},
            {"publisher", "publishersCompositeString"},
            {"purchaseDate", "purchaseDate"},
            {"price", "price"},
            {"rare", "rare"},
            {"rating", "rating"},
            {"series", "seriesSingularString"},
            {"signed", "isSigned"},
            {"title", "title"},
            {"used", "used"},
            {"upc", "ean"},
            {"author", "creatorsCompositeString"},
            {"illustrator", "illustratorsCompositeString"},
            {"pages", "pages"},
            {"read", "hasExperienced"},
            {"director", "creatorsCompositeString"},
            {"stars", "actorsCompositeString"},
            {"minutes", "minutes"},
            {"mpaarating", "audienceRecommendedAgeSingularString"},
            {"theatricalDate", "theatricalDate"},
            {"watched", "hasExperienced"},
            {"artist", "creatorsCompositeString"},
            {"conductor", "conductorsCompositeString"},
            {"listened", "hasExperienced"},
            {"tracklisting", "tracksCompositeString"},
            {"label", "publishersCompositeString"},
            {"developer", "creatorsCompositeString"},
            {"esrbrating", "audienceRecommendedAgeSingularString"},
            {"key", "key"},
            {"platform", "platformsCompositeString"},
            {"played", "hasExperienced"},
            {"players", "players"},
        };
        for (const auto &row : rows)
            pairs.insert(QString::fromLatin1(row[0]), QString::fromLatin1(row[1]));
        return pairs;
    }();
    return table;
}

// The importer tests this set before the translation table, so these names are dropped without the
// log line an unknown name gets. Two of them are still used: "uuid" and "status" are read directly
// from the element.
const QSet<QString> &ignoredAttributeNames()
{
    static const QSet<QString> names = {
        QStringLiteral("error"),          QStringLiteral("fullTitle"), QStringLiteral("status"),
        QStringLiteral("lastLookupTime"), QStringLiteral("netrating"), QStringLiteral("notowned"),
        QStringLiteral("scannednumber"),  QStringLiteral("tracks"),    QStringLiteral("uuid")};
    return names;
}

// Midnight in the system time zone on the given day: "5-11-2004" is 5 November 2004. The year is
// taken literally, so "04" means the year 4.
QDateTime dateFromDayMonthYear(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{1,2})-(\\d{1,2})-(\\d{1,4})\\s*$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return {};
    // The pattern checks only the number of digits; QDate rejects impossible days such as
    // "31-02-2004", which then count as not parsed.
    const QDate date(match.captured(3).toInt(), match.captured(2).toInt(), match.captured(1).toInt());
    return date.isValid() ? QDateTime(date, QTime(0, 0), QTimeZone::systemTimeZone()) : QDateTime();
}

// Fractions are kept to the millisecond and negative values reach back before 2001: "86400" is 2
// January 2001 00:00 UTC, "-1.5" is one and a half seconds before the reference.
QDateTime dateFromReferenceSeconds(const QString &text)
{
    bool ok = false;
    const double seconds = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds))
        return {};
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return reference.addMSecs(qint64(std::llround(seconds * 1000.0)));
}

namespace {

// The text read as a single-precision number, as the scanner of the format does: leading white space, then the
// longest number; 0 when there is none.
float singlePrecision(const QString &text)
{
    // Only a leading number counts, so "12 pages" gives 12, "1,234" gives 1 and "$5" gives 0. A
    // float holds about seven digits: "16777217" is read as 16777216.
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    const QRegularExpressionMatch match = number.match(text);
    return match.hasMatch() ? match.captured(1).toFloat() : 0.0f;
}

// 2.5 becomes 2 and 3.5 becomes 4.
qint64 roundHalfToEven(float value)
{
    return qint64(std::nearbyint(double(value))); // the default rounding mode rounds half-way cases to even
}

} // namespace

// An invalid result tells the importer to leave the attribute as it is. Numeric types do not give
// one: empty or wordy text is read as 0 and is written as such.
QVariant valueForAttribute(const coredata::AttributeDescription &attribute, const QString &text)
{
    switch (attribute.attributeType()) {
    case coredata::AttributeType::Integer16:
    case coredata::AttributeType::Integer32:
    case coredata::AttributeType::Integer64:
        return QVariant(roundHalfToEven(singlePrecision(text)));
    case coredata::AttributeType::Boolean:
        // The number is rounded before the test, so "1" and "0.6" are true, while "0.5" rounds to
        // 0 and is false, as is a word such as "yes".
        return QVariant(roundHalfToEven(singlePrecision(text)) != 0);
    case coredata::AttributeType::Decimal:
    case coredata::AttributeType::Double:
    case coredata::AttributeType::Float:
        return QVariant(double(singlePrecision(text)));
    case coredata::AttributeType::String:
        return QVariant(text);
    case coredata::AttributeType::Date: {
        const QDateTime date = dateFromDayMonthYear(text);
        return date.isValid() ? QVariant(date) : QVariant();
    }
    default:
        return {};
    }
}

// "2-4" gives 2 and 4, "2+" gives 2 and 2, and "for 2" gives false. The outputs are written only
// on success, and the two numbers are not put in order.
bool playersFromText(const QString &text, qint64 *minimum, qint64 *maximum)
{
    qsizetype index = 0;
    while (index < text.size() && text.at(index).isSpace())
        ++index;
    // Advances the position and writes the value only when it finds a digit; after a failed scan
    // both are as before.
    auto scanInteger = [&text](qsizetype &at, qint64 *value) {
        qsizetype end = at;
        if (end < text.size() && (text.at(end) == QLatin1Char('+') || text.at(end) == QLatin1Char('-')))
            ++end;
        const qsizetype digits = end;
        // Eighteen digits fit in a qint64 whatever they are, so toLongLong cannot overflow.
        while (end < text.size() && text.at(end).isDigit() && end - digits < 18)
            ++end;
        if (end == digits)
            return false;
        *value = text.mid(at, end - at).toLongLong();
        at = end;
        return true;
    };
    qint64 low = 0;
    if (!scanInteger(index, &low))
        return false;
    // Stopping at digits alone passes over the hyphen of "2-4", which would otherwise make the
    // maximum -4.
    while (index < text.size() && !text.at(index).isDigit())
        ++index;
    qint64 high = low;
    if (!scanInteger(index, &high))
        high = low;
    *minimum = low;
    *maximum = high;
    return true;
}

// Both letter cases pass, and the importer converts to upper case afterwards. Braces, missing
// hyphens or path separators make the text fail.
bool isCanonicalUUIDString(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return form.match(text).hasMatch();
}

} // namespace TWLibraryV1Format
