#pragma once

#include "TWFTPConnection.h"
#include "TWFTPSiteAbstractDataHolder.h"
#include "TWFTPSiteAccountStore.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QUrl>

#include <optional>

// One saved FTP site account: an internet-password item of the account store, read and written field by field.
// The application's own fields (scheme, viewing address, trusted server key, and the path of items other programs
// made) live in the item's comment as an XML property list. An empty server or account is stored as a unique
// placeholder that reads back as absent. Store failures are logged, never shown: getters then answer absent values,
// setters leave the value as it was. Holds only the item's reference and a cache of its attributes; the password is
// read from the secret store when asked for and never logged. Main thread (the account list and the site editor),
// except loginForFTPSiteURL, which any thread may call.
class TWFTPSiteKeychainDataHolder : public TWFTPSiteAbstractDataHolder {
public:
    static inline const QString ServerPlaceholderMarker = QStringLiteral("substituteServerWhenServerFieldIsEmpty");
    static inline const QString AccountPlaceholderMarker = QStringLiteral("substituteAccountWhenAccountFieldIsEmpty");
    static inline const QString CommentSchemeKey = QStringLiteral("bramblyLibraryScheme");
    static inline const QString CommentPathKey = QStringLiteral("bramblyLibraryPath");
    static inline const QString CommentViewingURLKey = QStringLiteral("bramblyLibraryViewingURL");
    static inline const QString CommentTrustedPublicKeyKey = QStringLiteral("bramblyLibraryTrustedPublicKey");
    // Creator of items made by another vendor's FTP program.
    static inline const QString OtherVendorCreatorCode = QStringLiteral("TrAn");

    // The holders of every FTP, FTP account, FTPS and FTP proxy item, queried in that order.
    static QList<std::shared_ptr<TWFTPSiteKeychainDataHolder>> allFTPSiteKeychainDataHoldersFromKeychain();
    // A holder of a new item (placeholders for server and account, protocol FTP, this application as creator); null
    // when the item could not be added.
    static std::shared_ptr<TWFTPSiteKeychainDataHolder> keychainDataHolder();
    // The login of the saved account that matches the site's address (server, port, and the user name when the
    // address names one); the address's user and no password when none matches.
    static TWFTPLogin loginForFTPSiteURL(const QUrl &url);

    explicit TWFTPSiteKeychainDataHolder(
        QString keychainItemRef, std::shared_ptr<TWFTPSiteAccountStore> store = TWFTPSiteAccountStore::shared());
    ~TWFTPSiteKeychainDataHolder() override;

    QString label() const override;
    void setLabel(const QString &label) override;
    QString scheme() const override;
    void setScheme(const QString &scheme) override;
    QString server() const override;
    void setServer(const QString &server) override;
    QVariant portNumber() const override;
    void setPortNumber(const QVariant &port) override;
    QString path() const override;
    void setPath(const QString &path) override;
    QString account() const override;
    void setAccount(const QString &account) override;
    QString password() const override;
    void setPassword(const QString &password) override;
    QString viewingURLString() const override;
    void setViewingURLString(const QString &urlString) override;
    // The pin of the server key the user trusted for this account ("sha256//…"), or empty.
    QString trustedPublicKeyPin() const;
    void setTrustedPublicKeyPin(const QString &pin);

    QString bestTitle() const;
    bool wasCreatedByTransmit() const;
    bool wasCreatedByBramblyLibrary() const;
    bool isDeletedAfterRefreshFromBackingStore();
    const QString &keychainItemRef() const { return m_keychainItemRef; }
    std::optional<QMap<quint32, QVariant>> keychainItemAttributeList() const;
    QString protocol() const;
    void setProtocol(const QString &protocol);
    QString unmassagedKeychainPath() const;

    // This application's creator code.
    static QString applicationCreatorCode();

private:
    void _purgeCachedKeychainItemAttributeList() const { m_cachedAttributes.reset(); }
    QVariant _keychainValueForTag(quint32 tag) const;
    void _setKeychainValue(const QVariant &value, quint32 tag);
    QVariantMap _commentAttributeAsDictionary() const;
    void _setInCommentAttributeAsDictionaryValue(const QString &value, const QString &key);
    static QString _randomSubstituteServerWhenServerFieldIsEmpty();
    static QString _randomSubstituteAccountWhenAccountFieldIsEmpty();
    static QList<std::shared_ptr<TWFTPSiteKeychainDataHolder>>
    _ftpSiteKeychainDataHoldersWithProtocol(quint32 protocol);
    QString rawText(quint32 tag) const;

    QString m_keychainItemRef;
    std::shared_ptr<TWFTPSiteAccountStore> m_store;
    mutable std::optional<QMap<quint32, QVariant>> m_cachedAttributes;
};
