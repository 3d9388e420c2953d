// What the interface offers while the user types a value for a key, and the labels of items in a sorted list.

#include "TWManagedPhysicalMedium.h"

#include "BKCurrency.h"
#include "BKNonEmpty.h"
#include "BKStringExtensions.h"
#include "Bundle.h"
#include "ErrorPresentation.h"
#include "FetchRequest.h"
#include "KeyValueCoding.h"
#include "KeyValueComparison.h"
#include "LibraryDocumentInterface.h"
#include "LibraryDocumentMediumKeys.h"
#include "ObjectModel.h"
#include "Predicate.h"
#include "PropertyList.h"
#include "PropertyListSerialization.h"
#include "StringFolding.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWCustomFieldDescription.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedLibrary.h"
#include "TWMediumSortKeys.h"
#include "TWStringWords.h"

#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QSet>

#include <unicode/uloc.h>

#include <algorithm>
#include <cmath>

namespace {

// Gathers completions for a value being typed, and builds the label that describes an item's value
// in a sorted list. Candidates come from the items' custom field values, or from an attribute's
// presets plus values fetched from the library; possibleCompletionsOfString then removes repeats,
// keeps those that begin with the typed text and sorts them. An absent result means that
// completion is off or the library could not be read, while an empty list means that nothing
// matched. Labels take a separate path: sortingLabelStringForKeyPath chooses a format by value
// type and leaves dates, ratings and numbers to helpers.
const QString compositeStringSuffix = QStringLiteral("CompositeString");

QStringList isoCountryCodes()
{
    QStringList codes;
    for (const char *const *code = uloc_getISOCountries(); code && *code; ++code)
        codes.append(QString::fromLatin1(*code).toLower());
    return codes;
}

// The display names, in the current locale, of the user's preferred languages that have one.
QStringList preferredLanguageNames()
{
    const QByteArray displayLocale = TW::currentLocaleIdentifier().toLatin1();
    QStringList names;
    for (const QString &language : QLocale().uiLanguages()) {
        // QLocale turns a tag like "pt-BR" into "pt_BR", and ICU is asked to name the part before
        // the underscore, "pt". Tags that share a language, such as "en-US" and "en-GB", add one
        // name twice; possibleCompletionsOfString removes the repeat.
        const QByteArray code = QLocale(language).name().section(u'_', 0, 0).toLatin1();
        UErrorCode status = U_ZERO_ERROR;
        UChar buffer[256];
        const int32_t length =
            uloc_getDisplayLanguage(code.constData(), displayLocale.constData(), buffer, 256, &status);
        // ICU answers the code itself for a language it has no name for.
        if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0 || length > 256)
            continue;
        const QString name = QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), length);
        if (name != QString::fromLatin1(code))
            names.append(name);
    }
    return names;
}

// The shipped presets of an attribute: none without a resource; nothing at all (completion off) for a resource
// without strings.
std::optional<QStringList> presetsFromResource(const QString &attributeName)
{
    const QString path = foundation::Bundle::main().pathForResource(
        attributeName + QStringLiteral("AutocompletionPresets"), QStringLiteral("plist"));
    if (path.isEmpty())
        return QStringList();
    QStringList presets;
    // Content that is not a list counts as an empty list, and entries that are not strings are
    // skipped. If no string is left, completion is off for the attribute, even where the library
    // holds values.
    const QVariantList entries = foundation::propertyListValue<QVariantList>(
                                     foundation::PropertyListSerialization::propertyListWithContentsOfFile(path))
                                     .value_or(QVariantList());
    for (const QVariant &entry : entries)
        if (const auto text = foundation::propertyListValue<QString>(entry))
            presets.append(*text);
    if (presets.isEmpty())
        return std::nullopt;
    return presets;
}

// Read once per attribute and kept for the life of the process.
std::optional<QStringList> presetsForAttribute(const QString &attributeName)
{
    static QHash<QString, std::optional<QStringList>> cache;
    // Finding the entry, rather than testing its value, tells "not read yet" from "read, and
    // completion is off", because the second is stored as an empty optional.
    if (const auto cached = cache.constFind(attributeName); cached != cache.cend())
        return *cached;
    std::optional<QStringList> presets;
    if (attributeName == QLatin1String("countryCode"))
        presets = isoCountryCodes();
    else if (attributeName == QLatin1String("languagesCompositeString"))
        presets = preferredLanguageNames();
    else if (attributeName == QLatin1String("coverImageColorsCompositeString"))
        presets = TWManagedAbstractMedium::commonColorMasterNames();
    else
        presets = presetsFromResource(attributeName);
    cache.insert(attributeName, presets);
    return presets;
}

// Adds the library's values of the attribute that start with the text, or (composite strings) have a line that
// does; false when the library could not be read.
bool addLibraryValues(const coredata::AttributeDescription &attribute, const QString &text,
                      LibraryDocumentInterface *document, QStringList &candidates)
{
    // Having no library to search is not a failure: true lets the caller go on with the presets
    // alone.
    TWLibraryManagedObjectContext *context = document ? document->libraryManagedObjectContext() : nullptr;
    if (!context)
        return true;
    const QString &name = attribute.name();
    // The [cd] option ignores case and accents, so "e" also finds "Éclair". The fetch may be
    // broader than the final match, since the caller checks each candidate again.
    foundation::PredicatePtr predicate =
        foundation::Predicate::predicateWithFormat(QStringLiteral("%K BEGINSWITH[cd] %@"), {name, text});
    // Parts of a composite string stand on separate lines. If "com" is typed and the value has
    // "Drama" on one line and "Comedy" on the next, the first test fails, but a line break
    // followed by "com" is found.
    if (name.endsWith(compositeStringSuffix))
        predicate = foundation::Predicate::orPredicateWithSubpredicates(
            {predicate, foundation::Predicate::predicateWithFormat(QStringLiteral("%K CONTAINS[cd] %@"),
                                                                   {name, QStringLiteral("\n") + text})});
    const coredata::EntityDescription *physicalEntity = TWManagedPhysicalMedium::classObject().entity();
    if (physicalEntity && attribute.entity()->isKindOfEntity(physicalEntity)) {
        // Friends' items are no source of the user's own values.
        predicate = foundation::Predicate::andPredicateWithSubpredicates(
            {predicate, foundation::Predicate::predicateWithFormat(
                            QStringLiteral("%K = %@"),
                            {QStringLiteral("rootShelf"), foundation::objectValue(document->library())})});
    }
    coredata::FetchRequest request(attribute.entity()->name());
    request.setPredicate(predicate);
    foundation::Error error;
    const auto objects = context->executeFetchRequest(request, &error);
    // The error counts only when nothing was found; an empty result without one simply means no
    // values.
    if (objects.isEmpty() && !error.isNull()) {
        foundation::presentErrorApplicationModal(error);
        return false;
    }
    // An object that matched by one line can add its other lines too. The prefix filter in
    // possibleCompletionsOfString removes them.
    for (const auto &object : objects)
        if (const auto managedObject = std::dynamic_pointer_cast<TWManagedObject>(object))
            candidates.append(managedObject->valueStringsForMatchingForKey(name));
    return true;
}

// The time of day as "%I:%M %p": hours 01 to 12, then the locale's morning or afternoon marker.
QString timeLabel(const QTime &time, const QLocale &locale)
{
    // Hours 0 and 12 both leave remainder 0 and are shown as 12: 00:05 becomes "12:05" with the
    // morning marker, 13:30 becomes "01:30" with the afternoon one.
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.hour() < 12 ? locale.amText() : locale.pmText());
}

QString dateLabel(const QVariant &value)
{
    if (!foundation::isDateValue(value))
        return foundation::localizedString(QStringLiteral("undated"));
    // Today is taken from the local calendar, so the value must be in local time before the days
    // are compared; near midnight a UTC date could name the wrong day.
    const QDateTime date = value.toDateTime().toLocalTime();
    const QDate today = QDate::currentDate();
    const QLocale locale;
    if (date.date() == today)
        return timeLabel(date.time(), locale);
    if (date.date() == today.addDays(-1))
        return foundation::stringWithFormat(foundation::localizedString(QStringLiteral("%@, %@")),
                                            foundation::localizedString(QStringLiteral("yesterday")),
                                            timeLabel(date.time(), locale));
    // "%e %b", with "'%y" outside the current year; the day is not padded.
    QString label = QString::number(date.date().day()) + QLatin1Char(' ') +
                    locale.monthName(date.date().month(), QLocale::ShortFormat);
    if (date.date().year() != today.year())
        label += QStringLiteral(" '") + QStringLiteral("%1").arg(date.date().year() % 100, 2, 10, QLatin1Char('0'));
    return label;
}

// Stars for each whole unit, and a half for a fraction of one half or more.
QString ratingLabel(double rating)
{
    // Written as a negation so that NaN counts as unrated as well. From here on, 0.5 gives the
    // half sign alone, 3.4 three stars, and 3.5 three stars and the half sign.
    if (!(rating >= 0.5))
        return foundation::localizedString(QStringLiteral("unrated"));
    const double wholeStars = std::floor(rating);
    QString stars(qsizetype(wholeStars), QChar(0x2605));
    if (rating - wholeStars >= 0.5)
        stars += QChar(0x00BD);
    return stars;
}

QString numberLabel(const QVariant &value)
{
    if (foundation::isNil(value))
        return QStringLiteral("");
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return value.toString();
}

} // namespace

std::optional<QStringList> TWManagedPhysicalMedium::possibleCompletionsOfString(const QString &text,
                                                                                const QString &keyPath,
                                                                                LibraryDocumentInterface *document)
{
    QStringList candidates;
    // Custom field values are read from each owned item and join no presets; the prefix filter
    // below does all the matching.
    if (TWCustomFieldDescription::keyIsCustomField(keyPath)) {
        const auto library = document ? document->library() : nullptr;
        for (const auto &object : library ? library->ownedMedia() : QList<std::shared_ptr<coredata::ManagedObject>>())
            if (const auto medium = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(object))
                if (const QVariant value = medium->valueForKey(keyPath); BK::isNonEmpty(value))
                    candidates.append(value.toString());
    } else {
        // The last property on the path decides, and it must be a string attribute: a relationship
        // or a number offers no completion.
        const auto *attribute =
            dynamic_cast<const coredata::AttributeDescription *>(classObject().deepestPropertyAtKeyPath(keyPath));
        if (!attribute || attribute->attributeType() != coredata::AttributeType::String)
            return std::nullopt;
        const std::optional<QStringList> presets = presetsForAttribute(attribute->name());
        if (!presets)
            return std::nullopt;
        candidates = *presets;
        // A transient attribute has no stored value to fetch by, so it offers its presets alone.
        if (!attribute->isTransient() && !addLibraryValues(*attribute, text, document, candidates))
            return std::nullopt;
    }

    // The set removes exact repeats only, so "Mexico" and "mexico" both stay. Its order is
    // arbitrary, which is why the result is sorted below.
    const QSet<QString> distinct(candidates.cbegin(), candidates.cend());
    QStringList completions;
    // As many leading characters as were typed must compare equal to the text: for "mex", "Mexico"
    // is cut to "Mex" and kept. The size check drops candidates shorter than the text.
    for (const QString &candidate : distinct)
        if (candidate.size() >= text.size() &&
            foundation::localizedStandardCompare(candidate.left(text.size()), text) == 0)
            completions.append(candidate);
    std::sort(completions.begin(), completions.end(), [](const QString &a, const QString &b) {
        const int order = foundation::localizedStandardCompare(a, b);
        // Equal to the collation (like "Mexico" and "mexico"), they keep one order from run to run.
        return order != 0 ? order < 0 : a < b;
    });
    return completions;
}

QString TWManagedPhysicalMedium::sortingLabelStringForKeyPath(const QString &keyPath) const
{
    // The value comes from the key path used for sorting, so that the label agrees with the item's
    // place in the list. Currency and color names go back to the original key path for the text
    // they show.
    const QVariant value = valueForKeyPath(TW::keyPathForSorting(keyPath));
    const auto text = [](const QVariant &variant) {
        return foundation::isNil(variant) ? QString() : variant.toString();
    };
    switch (mediumClass().valueTypeForKeyPath(keyPath)) {
    case TWMediumValueTypeString:
    case TWMediumValueTypeMediaType:
        // Lower-casing first removes the capitals of the stored value, so those in the label come
        // from the capitalizing function alone.
        return BK::iCapitalizedString(text(value).toLower());
    case TWMediumValueTypeCompositeString:
        return TW::capitalizedString(text(value).toLower());
    case TWMediumValueTypeCurrency:
        // The sorting value decides whether there is a price at all; the amount shown is read from
        // the original key path.
        if (BK::isNonEmpty(value))
            return BK::stringValueInPreferredDisplayCurrency(text(valueForKeyPath(keyPath)));
        return foundation::localizedString(QStringLiteral("unpriced"));
    case TWMediumValueTypeDecimal:
    case TWMediumValueTypeInteger:
        return numberLabel(value);
    case TWMediumValueTypeBoolean: {
        const LibraryDocumentInterface *document = libraryDocument();
        const LibraryDocumentMediumKeys *keys = document ? document->mediumKeys() : nullptr;
        const QString keyName = keys ? keys->localizedNameForKeyPath(keyPath) : QString();
        // An item without a value is labeled like one set to false, with the "not" form of the
        // key's name.
        const bool isSet = !foundation::isNil(value) && value.toBool();
        return foundation::stringWithFormat(
            foundation::localizedString(isSet ? QStringLiteral("%@") : QStringLiteral("not %@")), keyName);
    }
    case TWMediumValueTypeRating:
        return ratingLabel(foundation::isNil(value) ? 0.0 : value.toDouble());
    case TWMediumValueTypeDate:
        return dateLabel(value);
    case TWMediumValueTypeColorNames:
        return TW::capitalizedString(text(valueForKeyPath(keyPath)));
    default:
        return QStringLiteral("");
    }
}
