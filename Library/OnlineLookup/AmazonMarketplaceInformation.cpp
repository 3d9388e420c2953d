/*
 * Holds the settings of one marketplace as a value: its hosts, region, credentials and search
 * indexes. The two with... methods leave the object unchanged and return an altered copy, so a
 * shared table of marketplaces can serve many lookups while each works on its own filled-in copy.
 */
#include "AmazonMarketplaceInformation.h"

// Ten adjacent strings let swapped arguments compile unnoticed. The partner tag comes before the
// access key id here, but last in withCredentials(). Scheme and port are not parameters; they are
// changed through withWebservicesEndpoint().
AmazonMarketplaceInformation::AmazonMarketplaceInformation(QString marketplace, QString webservicesHost, QString region,
                                                           QString partnerTag, QString accessKeyId,
                                                           QString secretSigningKey, QString language,
                                                           QString flagEmoji, QString mediumSellingHost,
                                                           QString mediumViewingHost,
                                                           QVariantMap mediumTypeToSearchIndex)
    : m_marketplace(std::move(marketplace)), m_webservicesHost(std::move(webservicesHost)), m_region(std::move(region)),
      m_partnerTag(std::move(partnerTag)), m_accessKeyId(std::move(accessKeyId)),
      m_secretSigningKey(std::move(secretSigningKey)), m_language(std::move(language)),
      m_flagEmoji(std::move(flagEmoji)), m_mediumSellingHost(std::move(mediumSellingHost)),
      m_mediumViewingHost(std::move(mediumViewingHost)), m_mediumTypeToSearchIndex(std::move(mediumTypeToSearchIndex))
{}

// One empty part is enough for false, since a request needs all three.
bool AmazonMarketplaceInformation::hasCredentials() const
{
    return !m_accessKeyId.isEmpty() && !m_secretSigningKey.isEmpty() && !m_partnerTag.isEmpty();
}

// Replaces all three parts, even with empty strings; a caller who wants to keep one must pass it
// in again.
AmazonMarketplaceInformation AmazonMarketplaceInformation::withCredentials(const QString &accessKeyId,
                                                                           const QString &secretSigningKey,
                                                                           const QString &partnerTag) const
{
    AmazonMarketplaceInformation copy = *this;
    copy.m_accessKeyId = accessKeyId;
    copy.m_secretSigningKey = secretSigningKey;
    copy.m_partnerTag = partnerTag;
    return copy;
}

// Redirects only the web service address; the region and the selling and viewing hosts stay as
// they were.
AmazonMarketplaceInformation AmazonMarketplaceInformation::withWebservicesEndpoint(const QString &scheme,
                                                                                   const QString &host, int port) const
{
    AmazonMarketplaceInformation copy = *this;
    copy.m_webservicesScheme = scheme;
    copy.m_webservicesHost = host;
    copy.m_webservicesPort = port;
    return copy;
}
