#pragma once

#include "Error.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>
#include <optional>

class SecretStore;

namespace foundation {
class UserDefaults;
}

// The user's saved FTP logins, kept as internet-password items: each item's attributes (label, server, port, path,
// account, protocol, creator, comment) in the user's config file, its password only in the secret store under
// "ftp-account/<reference>". An item is named by its persistent reference, a UUID string that stays the same for
// its life. Any thread, one call at a time per store; the process's store serves the application.
class TWFTPSiteAccountStore {
public:
    // Attribute tags: four-character codes, and 7 for the label.
    enum Tag : quint32 {
        LabelTag = 7,
        ServerTag = 0x73727672,   // 'srvr'
        PortTag = 0x706f7274,     // 'port'
        PathTag = 0x70617468,     // 'path'
        AccountTag = 0x61636374,  // 'acct'
        ProtocolTag = 0x7074636c, // 'ptcl'
        CreatorTag = 0x63727472,  // 'crtr'
        CommentTag = 0x69636d74,  // 'icmt'
    };
    enum class Format { Text, UnsignedInteger32 };
    struct AttributeInfo {
        quint32 tag;
        Format format;
    };
    // Protocols, as four-character codes.
    static constexpr quint32 ProtocolFTP = 0x66747020;        // 'ftp '
    static constexpr quint32 ProtocolFTPAccount = 0x66747061; // 'ftpa'
    static constexpr quint32 ProtocolFTPS = 0x66747073;       // 'ftps'
    static constexpr quint32 ProtocolFTPProxy = 0x66747078;   // 'ftpx'

    // Status codes of a missing item, as the keychain's are numbered.
    static constexpr qint64 ItemNotFoundStatus = -25300;
    static inline const QString OSStatusErrorDomain = QStringLiteral("NSOSStatusErrorDomain");

    TWFTPSiteAccountStore(foundation::UserDefaults &defaults, std::shared_ptr<SecretStore> secrets);

    // The process's store: the standard user defaults and the desktop's keyring.
    static std::shared_ptr<TWFTPSiteAccountStore> shared();
    // Tests put a store of their own in its place; null restores the process's.
    static void setShared(std::shared_ptr<TWFTPSiteAccountStore> store);

    // Every attribute of an item, in order, with its stored form.
    static const QList<AttributeInfo> &attributeDescription();

    // References of the items of the protocol; empty when there are none.
    QList<QString> itemsWithProtocol(quint32 protocol, foundation::Error *error);
    // A new item with the attributes and password; empty with the error set on failure.
    QString addItem(const QMap<quint32, QVariant> &attributes, const QString &password, foundation::Error *error);
    // The item's attributes (text as strings, numbers as quint32); nothing with ItemNotFoundStatus when it is gone.
    std::optional<QMap<quint32, QVariant>> attributeList(const QString &reference, foundation::Error *error);
    // Writes one attribute; an invalid or empty value clears it.
    bool modifyAttribute(const QString &reference, quint32 tag, const QVariant &value, foundation::Error *error);
    std::optional<QByteArray> secretData(const QString &reference, foundation::Error *error);
    bool setSecretData(const QString &reference, const QByteArray &secret, foundation::Error *error);
    bool deleteItem(const QString &reference, foundation::Error *error);

private:
    QString keyFor(const QString &reference, quint32 tag) const;
    bool exists(const QString &reference) const;

    foundation::UserDefaults &m_defaults;
    std::shared_ptr<SecretStore> m_secrets;
};
