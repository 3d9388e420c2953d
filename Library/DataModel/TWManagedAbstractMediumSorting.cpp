// The sort keys of items: titles without their leading article in the item's own language, people by last name,
// prices in one currency and call numbers in shelf order.
#include "TWManagedAbstractMedium.h"

#include "BKCurrency.h"
#include "BKStringExtensions.h"
#include "KeyValueCoding.h"
#include "ManagedObject.h"
#include "ObjectModel.h"
#include "TWAmazonFetchOperation.h"
#include "TWMediumKeyPathHolder.h"
#include "TWMediumSortKeys.h"

#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QSet>

namespace {

const QString languagesCompositeStringKey = QStringLiteral("languagesCompositeString");
const QString countryCodeKey = QStringLiteral("countryCode");

// Types whose creators are people, sorted by last name; for the others (bands, studios, makers) the name is kept
// whole and only a leading article is dropped.
bool creatorsArePeople(const QString &type)
{
    static const QSet<QString> types = {QStringLiteral("Book"), QStringLiteral("Movie"),
                                        QStringLiteral("iTunesAudiobook"), QStringLiteral("iTunesMovie"),
                                        QStringLiteral("iTunesBook")};
    return types.contains(type);
}

// The item's language from its languages and its marketplace; any thread.
QString dominantLanguageCodeFor(const QString &languages, const QString &countryCode)
{
    // The items of a library share a few languages and marketplaces: each pair is worked out once per thread (and
    // again under another locale, whose language names the answer depends on).
    thread_local QLocale codesLocale;
    thread_local QHash<QString, QString> codesByLanguagesAndCountry;
    if (const QLocale current; current != codesLocale) {
        codesLocale = current;
        codesByLanguagesAndCountry.clear();
    }
    const QString memoKey = languages + u'\n' + countryCode;
    if (const auto known = codesByLanguagesAndCountry.constFind(memoKey); known != codesByLanguagesAndCountry.cend())
        return *known;
    // Marketplaces name their language as a locale ("en_CA"); the item's language is its language part.
    const QString marketplaceLanguage =
        TWAmazonFetchOperation::amazonLanguageInCountryCode(countryCode).section(u'_', 0, 0);
    const QString code = TW::dominantLanguageCodeForLanguages(languages, countryCode, marketplaceLanguage);
    constexpr qsizetype memoLimit = 1024;
    if (codesByLanguagesAndCountry.size() >= memoLimit)
        codesByLanguagesAndCountry.clear();
    codesByLanguagesAndCountry.insert(memoKey, code);
    return code;
}

QString titleSortKey(const QString &title, const QString &language)
{
    return BK::stringByRemovingCommonPrefixedArticlesForLanguage(title, language);
}

// Items outside a series sort by their title among the series.
QString seriesSortKey(const QString &series, const QString &titleKey, const QString &language)
{
    return series.isEmpty() ? titleKey : BK::stringByRemovingCommonPrefixedArticlesForLanguage(series, language);
}

QString creatorsSortKey(const QString &type, const QString &creators, const QString &language)
{
    return creatorsArePeople(type) ? BK::stringByOrderingLastNameFirst(BK::firstCompositeStringComponent(creators))
                                   : BK::stringByRemovingCommonPrefixedArticlesForLanguage(creators, language);
}

// The sort keys made from a fetched row's values, handed to its item.
struct PreparedSortKeys {
    QString dominantLanguageCode;
    QString title, series, creators;
};

} // namespace

coredata::ManagedObjectModel::RowPreparation TWManagedAbstractMedium::rowPreparation()
{
    // A shelf sorts every item it shows by these keys as soon as they are fetched: a large fetch makes them on its
    // reading threads. The values are read as the item's accessors answer them: the model's default for nil.
    return [](const coredata::EntityDescription &entity, const coredata::AttributeStorage &attributes) -> std::any {
        bool complete = true;
        const auto text = [&](const QString &key) {
            const coredata::AttributeDescription *attribute = entity.attribute(key);
            if (!attribute) {
                complete = false;
                return QString();
            }
            const QVariant value = attributes.value(attribute->index());
            return (foundation::isNil(value) ? TWManagedObjectClass::defaultValueForAttribute(*attribute) : value)
                .toString();
        };
        const QString storedCountryCode = text(countryCodeKey);
        const QString language =
            dominantLanguageCodeFor(text(languagesCompositeStringKey),
                                    storedCountryCode.size() == 2 ? storedCountryCode : QStringLiteral("us"));
        PreparedSortKeys keys{
            language,
            titleSortKey(text(QStringLiteral("title")), language),
            {},
            creatorsSortKey(text(QStringLiteral("type")), text(QStringLiteral("creatorsCompositeString")), language)};
        keys.series = seriesSortKey(text(QStringLiteral("seriesSingularString")), keys.title, language);
        return complete ? std::any(std::move(keys)) : std::any();
    };
}

std::optional<QStringList> TWManagedAbstractMedium::storedAttributesOfSortKey(const QString &key)
{
    static const QSet<QString> madeFromRow = {QStringLiteral("titleForSorting"),
                                              QStringLiteral("seriesSingularStringForSorting"),
                                              QStringLiteral("creatorsCompositeStringForSorting")};
    if (madeFromRow.contains(key)) {
        const QSet<QString> attributes = classObject().modeledPropertyNamesAffectingValuesForKey(key);
        return QStringList(attributes.cbegin(), attributes.cend());
    }
    static const QSet<QString> sortedAsStored = {QStringLiteral("publishDate"), QStringLiteral("creationDate"),
                                                 QStringLiteral("uuidString")};
    const QString stored = TW::keyPathFromKeyPathForSorting(key);
    if (sortedAsStored.contains(stored))
        return QStringList{stored};
    return std::nullopt;
}

void TWManagedAbstractMedium::takeValuesPreparedFromRow(std::any &&values)
{
    // The values were read again: the sort keys are those made from them, or made anew on demand.
    if (auto *prepared = std::any_cast<PreparedSortKeys>(&values)) {
        m_dominantLanguageCode = std::move(prepared->dominantLanguageCode);
        m_sortKeys = {std::move(prepared->title), std::move(prepared->series), std::move(prepared->creators)};
    } else {
        m_dominantLanguageCode = QString();
        m_sortKeys = {};
    }
}

// Items learn of changes of their own languages and marketplace here rather than by observing themselves, which
// would cost every item its own observers the first time a shelf sorts it. Every path that changes a value comes
// here (setters, undo, values merged from another context's save) before observers hear of it, so they read the
// new code; observers of the sort keys hear of it through the key dependencies of the class.
void TWManagedAbstractMedium::attributeValueDidChange(const coredata::AttributeDescription &attribute,
                                                      const QVariant &oldValue, const QVariant &newValue)
{
    TWLibraryDocumentManagedObject::attributeValueDidChange(attribute, oldValue, newValue);
    if (!m_dominantLanguageCode.isNull() &&
        (attribute.name() == languagesCompositeStringKey || attribute.name() == countryCodeKey))
        m_dominantLanguageCode = QString();
    m_sortKeys = {};
}

QString TWManagedAbstractMedium::dominantLanguageCode() const
{
    if (m_dominantLanguageCode.isNull())
        m_dominantLanguageCode = dominantLanguageCodeFor(languagesCompositeString(), countryCode());
    return m_dominantLanguageCode;
}

QString TWManagedAbstractMedium::titleForSorting() const
{
    if (!m_sortKeys.title)
        m_sortKeys.title = titleSortKey(title(), dominantLanguageCode());
    return *m_sortKeys.title;
}

QString TWManagedAbstractMedium::seriesSingularStringForSorting() const
{
    if (!m_sortKeys.series)
        m_sortKeys.series = seriesSortKey(seriesSingularString(), titleForSorting(), dominantLanguageCode());
    return *m_sortKeys.series;
}

QString TWManagedAbstractMedium::creatorsCompositeStringForSorting() const
{
    if (!m_sortKeys.creators)
        m_sortKeys.creators = creatorsSortKey(type(), creatorsCompositeString(), dominantLanguageCode());
    return *m_sortKeys.creators;
}

QString TWManagedAbstractMedium::lastNameFirstOfFirstValue(const QString &key) const
{
    return BK::stringByOrderingLastNameFirst(BK::firstCompositeStringComponent(valueForKey(key).toString()));
}

QString TWManagedAbstractMedium::actorsCompositeStringForSorting() const
{
    return lastNameFirstOfFirstValue(QStringLiteral("actorsCompositeString"));
}

QString TWManagedAbstractMedium::conductorsCompositeStringForSorting() const
{
    return lastNameFirstOfFirstValue(QStringLiteral("conductorsCompositeString"));
}

QString TWManagedAbstractMedium::illustratorsCompositeStringForSorting() const
{
    return lastNameFirstOfFirstValue(QStringLiteral("illustratorsCompositeString"));
}

QVariant TWManagedAbstractMedium::dollarsForSorting(const QString &key) const
{
    const QVariant amount = coredata::ManagedObject::valueForKey(key);
    if (foundation::isNil(amount))
        return 0;
    return BK::valueInUnitedStatesDollars(amount.toString());
}

QVariant TWManagedAbstractMedium::priceForSorting() const
{
    return dollarsForSorting(QStringLiteral("price"));
}

QVariant TWManagedAbstractMedium::currentValueForSorting() const
{
    return dollarsForSorting(QStringLiteral("currentValue"));
}

QVariant TWManagedAbstractMedium::deweyDecimalForSorting() const
{
    const QString key = TW::deweyDecimalForSorting(deweyDecimal());
    return key.isNull() ? QVariant() : QVariant(key);
}

QVariant TWManagedAbstractMedium::libraryOfCongressCallNumberForSorting() const
{
    const QVariant callNumber = libraryOfCongressCallNumber();
    if (foundation::isNil(callNumber))
        return {};
    return TW::libraryOfCongressCallNumberForSorting(callNumber.toString());
}

QString TWManagedAbstractMedium::coverImageColorsCompositeStringForSorting() const
{
    return BK::firstCompositeStringComponent(coverImageColorsCompositeString());
}
