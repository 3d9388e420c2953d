#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

// One marketplace of the online catalogue: where its API and store live, how requests to it are signed and
// credited, its language and flag, and its search indexes. Immutable; shared read-only by every thread.
class AmazonMarketplaceInformation {
public:
    // An empty record, only so that tables of records can hold values.
    AmazonMarketplaceInformation() = default;
    AmazonMarketplaceInformation(QString marketplace, QString webservicesHost, QString region, QString partnerTag,
                                 QString accessKeyId, QString secretSigningKey, QString language, QString flagEmoji,
                                 QString mediumSellingHost, QString mediumViewingHost,
                                 QVariantMap mediumTypeToSearchIndex);

    const QString &marketplace() const { return m_marketplace; }
    const QString &webservicesHost() const { return m_webservicesHost; }
    const QString &region() const { return m_region; }
    const QString &partnerTag() const { return m_partnerTag; }
    const QString &accessKeyId() const { return m_accessKeyId; }
    const QString &secretSigningKey() const { return m_secretSigningKey; }
    const QString &language() const { return m_language; }
    const QString &flagEmoji() const { return m_flagEmoji; }
    const QString &mediumSellingHost() const { return m_mediumSellingHost; }
    const QString &mediumViewingHost() const { return m_mediumViewingHost; }
    const QVariantMap &mediumTypeToSearchIndex() const { return m_mediumTypeToSearchIndex; }

    // "https" and the scheme's port unless a test points the record at a server of its own.
    const QString &webservicesScheme() const { return m_webservicesScheme; }
    int webservicesPort() const { return m_webservicesPort; }

    bool hasCredentials() const;
    AmazonMarketplaceInformation withCredentials(const QString &accessKeyId, const QString &secretSigningKey,
                                                 const QString &partnerTag) const;
    AmazonMarketplaceInformation withWebservicesEndpoint(const QString &scheme, const QString &host, int port) const;

private:
    QString m_marketplace;
    QString m_webservicesHost;
    QString m_region;
    QString m_partnerTag;
    QString m_accessKeyId;
    QString m_secretSigningKey;
    QString m_language;
    QString m_flagEmoji;
    QString m_mediumSellingHost;
    QString m_mediumViewingHost;
    QVariantMap m_mediumTypeToSearchIndex;
    QString m_webservicesScheme = QStringLiteral("https");
    int m_webservicesPort = -1;
};
