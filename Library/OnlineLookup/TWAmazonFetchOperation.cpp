/*
 * Runs one catalogue lookup and builds links into the online store from a fixed table of
 * marketplaces. The query is filled in through the setters or a map; main() copies it under the
 * mutex, hands it to the source and stores the whole result, which the getters read under the same
 * mutex. The static functions need no lookup object: they find a marketplace by country code,
 * escape the search text and add the associates part. A country without a marketplace gives an
 * empty URL, so a country has to be entered in both the table and the list of available codes.
 */
#include "TWAmazonFetchOperation.h"

#include "AmazonCatalogueSource.h"
#include "AmazonCredentials.h"
#include "BKUPCAndEANAndISBN.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWAmazonExtensions.h"
#include "TWCatalogueMediaTypes.h"
#include "UserDefaults.h"

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QPainter>

using namespace TW;

namespace {

// Only the length is checked: an empty text or "usa" becomes "us", while "gb" stays "gb" and can
// still fail the marketplace lookup that follows.
QString normalizedCountryCode(const QString &countryCode)
{
    return countryCode.size() == 2 ? countryCode : QStringLiteral("us");
}

// Null unless the code is in the available list and in the table. The comparison is
// case-sensitive, so "US" finds nothing. The pointer leads into a static const table, so it stays
// valid after the call.
const AmazonMarketplaceInformation *marketplaceFor(const QString &countryCode)
{
    if (!TWAmazonFetchOperation::availableAmazonISOCountryCodes().contains(countryCode))
        return nullptr;
    const auto &marketplaces = TWAmazonFetchOperation::amazonMarketplaces();
    const auto found = marketplaces.constFind(countryCode);
    return found == marketplaces.cend() ? nullptr : &*found;
}

QUrl urlFromString(const QString &text)
{
    // Strict parsing rejects a malformed text and gives an invalid URL, where the tolerant mode
    // would try to repair it. Values therefore have to be percent-escaped before they are put into
    // the text.
    return QUrl(text, QUrl::StrictMode);
}

// Product, similar-items and used-offers pages share their shape: a host, the ASIN in the path, the associates.
QUrl asinPageURL(const QString &format, bool sellingHost, const QString &asin, const QString &countryCode)
{
    const QString country = normalizedCountryCode(countryCode);
    const auto *marketplace = marketplaceFor(country);
    // Without an ASIN the format would still yield a well-formed link to no product, so that case
    // is stopped here.
    if (asin.isEmpty() || !marketplace)
        return {};
    // The three values fill the "%@" marks in order: host, ASIN, associates part. A format passed
    // in must keep that order.
    return urlFromString(foundation::stringWithFormat(
        format, {sellingHost ? marketplace->mediumSellingHost() : marketplace->mediumViewingHost(),
                 stringByAddingPercentEscapesForAmazon(asin),
                 TWAmazonFetchOperation::_extraQuerySubstringWithAssociatesCodesForCountryCode(country)}));
}

} // namespace

// The replacement of "uk" is an exact match, so "UK" is kept as given. With no source passed in, a
// catalogue source is created here, which lets main() use m_source without a null check.
TWAmazonFetchOperation::TWAmazonFetchOperation(const QString &fetchType, const QString &countryCode,
                                               std::shared_ptr<CatalogueSource> source)
    : m_fetchType(fetchType), m_countryCode(countryCode == QLatin1String("uk") ? QStringLiteral("gb") : countryCode),
      m_source(source ? std::move(source) : std::make_shared<AmazonCatalogueSource>())
{}

// The fetch type and country code are left out because they are const members fixed at
// construction. These names must stay the same as those read in setValuesForKeysWithDictionary().
QSet<QString> TWAmazonFetchOperation::writableQueryKeys()
{
    return {QStringLiteral("fetchKeyName"), QStringLiteral("fetchKeyValue"), QStringLiteral("mediaType"),
            QStringLiteral("fetchPageIndex")};
}

// A key that is absent leaves its value unchanged, while a key present with an empty variant
// clears it. Each setter takes the lock for itself, so the map is not applied as one step; finish
// this call before main() starts if the lookup is to see all the values.
void TWAmazonFetchOperation::setValuesForKeysWithDictionary(const QVariantMap &values)
{
    if (values.contains(QStringLiteral("fetchKeyName")))
        setFetchKeyName(values.value(QStringLiteral("fetchKeyName")).toString());
    if (values.contains(QStringLiteral("fetchKeyValue")))
        setFetchKeyValue(values.value(QStringLiteral("fetchKeyValue")).toString());
    if (values.contains(QStringLiteral("mediaType")))
        setMediaType(values.value(QStringLiteral("mediaType")).toString());
    // A value that is not a number converts to 0, which is also the initial page index.
    if (values.contains(QStringLiteral("fetchPageIndex")))
        setFetchPageIndex(values.value(QStringLiteral("fetchPageIndex")).toLongLong());
}

QString TWAmazonFetchOperation::fetchType() const
{
    // No lock is needed, since the member is const and set before any other thread can see the
    // object.
    return m_fetchType;
}
QString TWAmazonFetchOperation::countryCode() const
{
    return m_countryCode;
}

QString TWAmazonFetchOperation::fetchKeyName() const
{
    // The returned copy is made while the lock is held, so a setter on another thread cannot
    // change the text halfway through the copy.
    std::lock_guard lock(m_mutex);
    return m_fetchKeyName;
}

void TWAmazonFetchOperation::setFetchKeyName(const QString &name)
{
    std::lock_guard lock(m_mutex);
    m_fetchKeyName = name;
}

QString TWAmazonFetchOperation::fetchKeyValue() const
{
    std::lock_guard lock(m_mutex);
    return m_fetchKeyValue;
}

void TWAmazonFetchOperation::setFetchKeyValue(const QString &value)
{
    std::lock_guard lock(m_mutex);
    m_fetchKeyValue = value;
}

QString TWAmazonFetchOperation::mediaType() const
{
    std::lock_guard lock(m_mutex);
    return m_mediaType;
}

void TWAmazonFetchOperation::setMediaType(const QString &mediaType)
{
    std::lock_guard lock(m_mutex);
    m_mediaType = mediaType;
}

qint64 TWAmazonFetchOperation::fetchPageIndex() const
{
    std::lock_guard lock(m_mutex);
    return m_fetchPageIndex;
}

void TWAmazonFetchOperation::setFetchPageIndex(qint64 index)
{
    std::lock_guard lock(m_mutex);
    m_fetchPageIndex = index;
}

std::optional<QList<QVariantMap>> TWAmazonFetchOperation::fetchedItemsDictionaries() const
{
    // main() replaces the result as a whole, so the items, the page and result counts and the
    // error belong to one reply. Each getter locks separately, though, so read them together only
    // when no main() is running.
    std::lock_guard lock(m_mutex);
    return m_result.itemDictionaries;
}

qint64 TWAmazonFetchOperation::totalPages() const
{
    std::lock_guard lock(m_mutex);
    return m_result.totalPages;
}

qint64 TWAmazonFetchOperation::totalResults() const
{
    std::lock_guard lock(m_mutex);
    return m_result.totalResults;
}

foundation::Error TWAmazonFetchOperation::error() const
{
    std::lock_guard lock(m_mutex);
    return m_result.error;
}

// Works on a snapshot of the query: a setter called during the fetch changes the members but not
// the lookup under way. Running it again overwrites the earlier result.
void TWAmazonFetchOperation::main()
{
    CatalogueQuery query;
    {
        // This inner scope releases the lock before the fetch. Holding it longer would make
        // getters and setters on other threads wait for the whole lookup, and the second lock
        // below would then lock the same non-recursive mutex twice.
        std::lock_guard lock(m_mutex);
        // The values are matched by position. Five of the six are texts, so swapping two of them
        // would still compile and send the wrong query.
        query = {m_fetchType, m_countryCode, m_fetchKeyName, m_fetchKeyValue, m_mediaType, m_fetchPageIndex};
    }
    CatalogueResult result = m_source->fetch(query);
    std::lock_guard lock(m_mutex);
    m_result = std::move(result);
}

const QHash<QString, AmazonMarketplaceInformation> &TWAmazonFetchOperation::amazonMarketplaces()
{
    // Credentials are the user's settings and are filled in per lookup (AmazonCredentials).
    static const QHash<QString, AmazonMarketplaceInformation> marketplaces{
        {QStringLiteral("us"), AmazonMarketplaceInformation(
                                   QStringLiteral("www.amazon.com"), QStringLiteral("webservices.amazon.com"),
                                   QStringLiteral("us-east-1"), {}, {}, {}, QStringLiteral("en_US"),
                                   QStringLiteral("\U0001F1FA\U0001F1F8"), QStringLiteral("sellercentral.amazon.com"),
                                   QStringLiteral("www.amazon.com"), standardMediumTypeToSearchIndex())},
        {QStringLiteral("ca"),
         AmazonMarketplaceInformation(QStringLiteral("www.amazon.ca"), QStringLiteral("webservices.amazon.ca"),
                                      QStringLiteral("us-east-1"), {}, {}, {}, QStringLiteral("en_CA"),
                                      QStringLiteral("\U0001F1E8\U0001F1E6"), QStringLiteral("sellercentral.amazon.ca"),
                                      QStringLiteral("www.amazon.ca"), standardMediumTypeToSearchIndex())},
    };
    return marketplaces;
}

// Names the countries that marketplaceFor() accepts and sets the order in which
// countryCodeFromHostname() tries them.
const QStringList &TWAmazonFetchOperation::availableAmazonISOCountryCodes()
{
    static const QStringList codes{QStringLiteral("us"), QStringLiteral("ca")};
    return codes;
}

QString TWAmazonFetchOperation::defaultSearchIndex()
{
    return QStringLiteral("All");
}

// Several media types share one index, such as music and iTunes albums, so the table cannot be
// turned round to find a media type. A type missing here makes the search link fall back to
// defaultSearchIndex().
const QVariantMap &TWAmazonFetchOperation::standardMediumTypeToSearchIndex()
{
    static const QVariantMap table{
        {TWBookMediaType, QStringLiteral("Books")},
        {TWMovieMediaType, QStringLiteral("VHS")},
        {TWMusicMediaType, QStringLiteral("Music")},
        {TWSoftwareMediaType, QStringLiteral("Software")},
        {TWVideoGameMediaType, QStringLiteral("VideoGames")},
        {TWToyMediaType, QStringLiteral("ToysAndGames")},
        {TWGadgetMediaType, QStringLiteral("Electronics")},
        {TWToolMediaType, QStringLiteral("ToolsAndHomeImprovement")},
        {TWApparelMediaType, QStringLiteral("Fashion")},
        {TWiTunesAlbumMediaType, QStringLiteral("Music")},
        {TWiTunesAudiobookMediaType, QStringLiteral("Books")},
        {TWiTunesMovieMediaType, QStringLiteral("VHS")},
        {TWiTunesBookMediaType, QStringLiteral("Books")},
    };
    return table;
}

// Compares the whole host name, ignoring case; a host that matches no marketplace counts as "us".
QString TWAmazonFetchOperation::countryCodeFromHostname(const QString &hostname)
{
    const QString host = hostname.toLower();
    for (const QString &code : availableAmazonISOCountryCodes())
        if (amazonMarketplaces().value(code).mediumViewingHost() == host && !host.isEmpty())
            return code;
    return QStringLiteral("us");
}

const TW::ProductGroupTable &TWAmazonFetchOperation::knownProductGroupNamesToMediaTypeTable()
{
    return TWKnownProductGroupNamesToMediaTypeTable();
}

QUrl TWAmazonFetchOperation::urlToViewMediumOnAmazonWithASIN(const QString &asin, const QString &countryCode)
{
    return asinPageURL(QStringLiteral("https://%@/dp/%@?%@"), false, asin, countryCode);
}

QUrl TWAmazonFetchOperation::urlToViewSimilarMediaOnAmazonToASIN(const QString &asin, const QString &countryCode)
{
    return asinPageURL(QStringLiteral("https://%@//sim/%@/1?%@"), false, asin, countryCode);
}

QUrl TWAmazonFetchOperation::urlToViewUsedMediaOnAmazonWithASIN(const QString &asin, const QString &countryCode)
{
    return asinPageURL(QStringLiteral("https://%@/gp/product/offer-listing/%@/?condition=all&%@"), true, asin,
                       countryCode);
}

QUrl TWAmazonFetchOperation::urlToViewMediaInMediaTypeOnAmazonWithTitle(const QString &mediaType, const QString &title,
                                                                        const QString &countryCode)
{
    // Video games are searched by keyword with the title in quotes: the title Halo becomes
    // field-keywords=%22Halo%22. The quotes are added before escaping, so they reach the URL as
    // %22. Other media types use the title field without quotes.
    if (mediaType == TWVideoGameMediaType)
        return _urlToViewMediaInMediaType(mediaType, QStringLiteral("field-keywords"),
                                          QLatin1Char('"') + title + QLatin1Char('"'), countryCode);
    return _urlToViewMediaInMediaType(mediaType, QStringLiteral("field-title"), title, countryCode);
}

QUrl TWAmazonFetchOperation::urlToViewMediaInMediaTypeOnAmazonWithCreator(const QString &mediaType,
                                                                          const QString &creator,
                                                                          const QString &countryCode)
{
    const QString field = mediaTypeToCreatorSearchFieldName().value(mediaType).toString();
    // Media types without a creator field, such as the iTunes ones, have no creator search and
    // give an empty URL.
    if (field.isEmpty())
        return {};
    // The code is normalized here because the helper looks it up exactly as given.
    return _urlToViewMediaInMediaType(mediaType, field, creator, normalizedCountryCode(countryCode));
}

QUrl TWAmazonFetchOperation::_urlToViewMediaInMediaType(const QString &mediaType, const QString &searchFieldName,
                                                        const QString &findString, const QString &countryCode)
{
    const auto *marketplace = marketplaceFor(countryCode);
    if (mediaType.isEmpty() || !marketplace)
        return {};
    // An unknown media type still gets a link, which searches the whole store. Only an empty media
    // type is refused above.
    QString searchIndex = marketplace->mediumTypeToSearchIndex().value(mediaType).toString();
    if (searchIndex.isEmpty())
        searchIndex = defaultSearchIndex();
    // Only the search text is escaped. The index and field name go in as they are, so the tables
    // must hold names that need no escaping. The index is lower-cased: "VideoGames" becomes
    // index=videogames.
    return urlFromString(
        foundation::stringWithFormat(QStringLiteral("https://%@/s?ie=UTF8&index=%@&%@=%@&%@"),
                                     {marketplace->mediumViewingHost(), searchIndex.toLower(), searchFieldName,
                                      stringByAddingPercentEscapesForAmazon(findString),
                                      _extraQuerySubstringWithAssociatesCodesForCountryCode(countryCode)}));
}

QUrl TWAmazonFetchOperation::urlToListMediumForSaleOnAmazonAsin(const QString &asin, const QString &title,
                                                                const QString &creators, const QString &countryCode)
{
    // The ASIN alone is the query when there is one; title and creators are used only without it.
    QString query = asin;
    if (query.isEmpty()) {
        if (!title.isEmpty())
            query = QLatin1Char('"') + title + QLatin1Char('"');
        // The creators come one per line, so "A\nB" is searched as "A, B".
        if (!creators.isEmpty())
            query += creators.split(QLatin1Char('\n')).join(QStringLiteral(", "));
    }
    const auto *marketplace = marketplaceFor(normalizedCountryCode(countryCode));
    if (query.isEmpty() || !marketplace)
        return {};
    return urlFromString(
        foundation::stringWithFormat(QStringLiteral("https://%@/productsearch?q=%@&ref_=xx_prodsrch_cont_prodsrch"),
                                     {marketplace->mediumSellingHost(), stringByAddingPercentEscapesForAmazon(query)}));
}

// Returns the associates part without a leading "?" or "&", which the caller's format supplies. An
// unknown country gives an empty text.
QString TWAmazonFetchOperation::_extraQuerySubstringWithAssociatesCodesForCountryCode(const QString &countryCode)
{
    const auto found = amazonMarketplaces().constFind(countryCode);
    if (found == amazonMarketplaces().cend())
        return {};
    // The partner tag is the user's setting unless the record carries one.
    QString partnerTag = found->partnerTag();
    // The setting is read again on each call, so a changed tag shows in the next link built. With
    // no tag in either place the text is "tag=&linkCode=xm2".
    if (partnerTag.isEmpty())
        partnerTag =
            foundation::UserDefaults::standard().stringForKey(AmazonCredentials::partnerTagDefaultsKey(countryCode));
    return QStringLiteral("tag=") + stringByAddingPercentEscapesForAmazon(partnerTag) + QStringLiteral("&linkCode=xm2");
}

// Maps a media type to the store's query field for its maker. The creator link relies on a missing
// entry to tell that a type has no such search.
const QVariantMap &TWAmazonFetchOperation::mediaTypeToCreatorSearchFieldName()
{
    static const QVariantMap table{
        {TWBookMediaType, QStringLiteral("field-author")},
        {TWMusicMediaType, QStringLiteral("field-artist")},
        {TWMovieMediaType, QStringLiteral("field-director")},
        {TWVideoGameMediaType, QStringLiteral("field-manufacturer")},
        {TWSoftwareMediaType, QStringLiteral("field-manufacturer")},
        {TWToyMediaType, QStringLiteral("field-manufacturer")},
        {TWGadgetMediaType, QStringLiteral("field-manufacturer")},
        {TWToolMediaType, QStringLiteral("field-manufacturer")},
        {TWApparelMediaType, QStringLiteral("field-label")},
    };
    return table;
}

QImage TWAmazonFetchOperation::flagForCountryCode(const QString &countryCode, double height)
{
    // The width is 1.25 times the height, each rounded by itself: a height of 16 gives 20 by 16
    // pixels.
    const QSize size(qRound(height * 1.25), qRound(height));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialized pixels, so it has to be cleared before drawing and before
    // the early return.
    image.fill(Qt::transparent);
    const auto found = amazonMarketplaces().constFind(countryCode);
    // An unknown country gives a transparent image of the requested size, so a layout keeps its
    // space. A height that rounds to zero gives a null image, on which a painter cannot start.
    if (found == amazonMarketplaces().cend() || size.isEmpty())
        return image;
    QPainter painter(&image);
    // A flag is a pair of regional indicator letters, which only a colour emoji font draws as a flag (the setup
    // script installs this one); other fonts draw two empty boxes.
    QFont font(QStringLiteral("Noto Color Emoji"));
    font.setPixelSize(std::max(1, size.height()));
    painter.setFont(font);
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, found->flagEmoji());
    return image;
}

QString TWAmazonFetchOperation::amazonLanguageInCountryCode(const QString &countryCode)
{
    const auto found = amazonMarketplaces().constFind(countryCode);
    return found == amazonMarketplaces().cend() ? QString() : found->language();
}

QString TWAmazonFetchOperation::displayHostnameForCountryCode(const QString &countryCode)
{
    if (countryCode.isEmpty() || countryCode == QLatin1String("us"))
        return foundation::localizedString(QStringLiteral("Amazon"));
    // A code that Qt does not know is shown in capitals, so "zz" gives "Amazon ZZ"; "ca" gives
    // "Amazon Canada". An empty code and "us" were answered above with the plain store name.
    const QLocale::Territory territory = QLocale::codeToTerritory(countryCode);
    QString name = territory == QLocale::AnyTerritory ? countryCode.toUpper() : QLocale::territoryToString(territory);
    if (countryCode == QLatin1String("gb") && name == QLatin1String("United Kingdom"))
        name = QStringLiteral("UK");
    // The country name is put in after translation, so one translated format serves all countries
    // and must keep its "%@".
    return foundation::stringWithFormat(foundation::localizedString(QStringLiteral("Amazon %@")), {name});
}

// Names a country only when the media agree on one. Empty codes are ignored, so "ca", "" and "ca"
// give the name for "ca", whereas "ca" with "us", or no codes at all, give the plain store name.
QString TWAmazonFetchOperation::displayHostnameForMediaCountryCodes(const QStringList &countryCodes)
{
    QSet<QString> distinct;
    for (const QString &code : countryCodes)
        if (!code.isEmpty())
            distinct.insert(code);
    return displayHostnameForCountryCode(distinct.size() == 1 ? *distinct.cbegin() : QString());
}

bool TWAmazonFetchOperation::asinIsBookISBNForCountryCode(const QString &countryCode)
{
    return countryCode.toLower() != QLatin1String("cn");
}

// Returns the first piece of the URL that is recognized as an identifier, or a null text if there
// is none.
QString TWAmazonFetchOperation::asinFromURL(const QUrl &url)
{
    // Splits at runs of anything but capitals, digits, "x" and "-", so lower-case path words such
    // as "dp" vanish. The small "x" is kept for an ISBN-10 check digit and the hyphen for
    // hyphenated numbers: "/dp/0-306-40615-2" leaves the single piece "0-306-40615-2".
    static const QRegularExpression separators(QStringLiteral("[^A-Z0-9x-]+"));
    const auto firstIdentifier = [](const QString &text) {
        for (const QString &part : text.split(separators, Qt::SkipEmptyParts)) {
            const QString asin = BK::amazonStringForUnknownNumericIdentifierString(part);
            if (!asin.isNull())
                return asin;
        }
        return QString();
    };
    // The path is searched first, so an identifier there wins over one in the query.
    const QString fromPath = firstIdentifier(url.path(QUrl::FullyDecoded));
    if (!fromPath.isNull())
        return fromPath;
    // The raw query is decoded in full, so that escaped separators split too:
    // "url=%2Fdp%2F0306406152" becomes "url=/dp/0306406152" and yields the number. Latin-1 is
    // enough because the pieces kept are ASCII.
    return firstIdentifier(
        QString::fromLatin1(QByteArray::fromPercentEncoding(url.query(QUrl::FullyEncoded).toLatin1())));
}
