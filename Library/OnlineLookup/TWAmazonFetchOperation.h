#pragma once

#include "AmazonMarketplaceInformation.h"
#include "CatalogueSource.h"
#include "Operation.h"
#include "TWProductGroupTable.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <memory>
#include <mutex>

class QImage;

// One lookup in the online catalogue: its query, run by main() on the calling thread (a lookup-queue thread,
// never the main one), and its results. Also the home of the marketplace table and of the links into the online
// store. Held by std::shared_ptr; every member may be called from any thread.
class TWAmazonFetchOperation : public foundation::Operation {
public:
    static inline const QString TWFetchTypeFetchScannedMedium = QStringLiteral("fetchScannedMedium");
    static inline const QString TWFetchTypeRefreshExistingMedia = QStringLiteral("refreshExistingMedia");
    static inline const QString TWFetchTypeOverwriteSpecificMedium = QStringLiteral("overwriteSpecificMedium");
    static inline const QString TWFetchTypeFetchDisambiguatingMedia = QStringLiteral("fetchDisambiguatingMedia");
    static inline const QString TWFetchTypeFetchBasicAttributes = QStringLiteral("fetchBasicAttributes");
    static inline const QString TWFetchTypeFetchSimilarMedia = QStringLiteral("fetchSimilarMedia");
    static inline const QString TWFetchTypeFetchSynopses = QStringLiteral("fetchSynopses");

    static inline const QString TWFetchKeyNameByASIN = QStringLiteral("byASIN");
    static inline const QString TWFetchKeyNameByEAN = QStringLiteral("byEAN");
    static inline const QString TWFetchKeyNameByKeywords = QStringLiteral("byKeywords");

    // A country code "uk" is kept as "gb". Without a source the lookup asks the online store's catalogue.
    TWAmazonFetchOperation(const QString &fetchType, const QString &countryCode,
                           std::shared_ptr<CatalogueSource> source = {});

    static QSet<QString> writableQueryKeys();
    // Sets the writable query keys found in `values`, ignoring any other key.
    void setValuesForKeysWithDictionary(const QVariantMap &values);

    QString fetchType() const;
    QString countryCode() const;
    QString fetchKeyName() const;
    void setFetchKeyName(const QString &name);
    QString fetchKeyValue() const;
    void setFetchKeyValue(const QString &value);
    QString mediaType() const;
    void setMediaType(const QString &mediaType);
    qint64 fetchPageIndex() const;
    void setFetchPageIndex(qint64 index);

    // Nothing until a reply was read.
    std::optional<QList<QVariantMap>> fetchedItemsDictionaries() const;
    qint64 totalPages() const;
    qint64 totalResults() const;
    foundation::Error error() const;

    void main() override;

    // Marketplaces.
    static const QHash<QString, AmazonMarketplaceInformation> &amazonMarketplaces();
    static const QStringList &availableAmazonISOCountryCodes();
    static QString defaultSearchIndex();
    static const QVariantMap &standardMediumTypeToSearchIndex();
    static QString countryCodeFromHostname(const QString &hostname);
    static const TW::ProductGroupTable &knownProductGroupNamesToMediaTypeTable();

    // Links into the online store; an invalid URL where there is none.
    static QUrl urlToViewMediumOnAmazonWithASIN(const QString &asin, const QString &countryCode);
    static QUrl urlToViewMediaInMediaTypeOnAmazonWithTitle(const QString &mediaType, const QString &title,
                                                           const QString &countryCode);
    static QUrl urlToViewMediaInMediaTypeOnAmazonWithCreator(const QString &mediaType, const QString &creator,
                                                             const QString &countryCode);
    static QUrl _urlToViewMediaInMediaType(const QString &mediaType, const QString &searchFieldName,
                                           const QString &findString, const QString &countryCode);
    static QUrl urlToViewSimilarMediaOnAmazonToASIN(const QString &asin, const QString &countryCode);
    static QUrl urlToViewUsedMediaOnAmazonWithASIN(const QString &asin, const QString &countryCode);
    static QUrl urlToListMediumForSaleOnAmazonAsin(const QString &asin, const QString &title, const QString &creators,
                                                   const QString &countryCode);
    static QString _extraQuerySubstringWithAssociatesCodesForCountryCode(const QString &countryCode);
    static const QVariantMap &mediaTypeToCreatorSearchFieldName();
    static QImage flagForCountryCode(const QString &countryCode, double height);
    static QString amazonLanguageInCountryCode(const QString &countryCode);
    static QString displayHostnameForCountryCode(const QString &countryCode);
    // The country codes of the media, an empty text for a medium without one.
    static QString displayHostnameForMediaCountryCodes(const QStringList &countryCodes);
    static bool asinIsBookISBNForCountryCode(const QString &countryCode);
    static QString asinFromURL(const QUrl &url);

private:
    mutable std::mutex m_mutex;
    const QString m_fetchType;
    const QString m_countryCode;
    std::shared_ptr<CatalogueSource> m_source;
    QString m_fetchKeyName;
    QString m_fetchKeyValue;
    QString m_mediaType;
    qint64 m_fetchPageIndex = 0;
    CatalogueResult m_result;
};
