/*
 * Presents one stored login as a site account, translating between the store's raw attributes and
 * the values callers see. Reads go through a cached attribute list, which each attribute write
 * drops so that the next read asks the store again; passwords bypass the cache. Values without an
 * attribute of their own, such as the viewing address and the trusted key pin, live in a
 * property-list dictionary inside the comment attribute. Empty servers and accounts are stored as
 * marked random placeholders that the getters turn back into null. The static methods list the
 * stored accounts, make new ones and find the login for an address.
 */
#include "TWFTPSiteKeychainDataHolder.h"

#include "BKNonEmpty.h"
#include "BKStringExtensions.h"
#include "Bundle.h"
#include "PropertyListSerialization.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWApplicationMain.h"

namespace {

// Failures of the store go to the log only: what failed, where, and the status; never a value.
void logKeychainError(const char *operation, int line, const foundation::Error &error)
{
    foundation::logToSystem(foundation::stringWithFormat(
        QStringLiteral("%s keychain error at %s:%lu %@"),
        {QByteArray(operation), QByteArray(__FILE__), qulonglong(line),
         QStringLiteral("Error Domain=%1 Code=%2").arg(error.domain()).arg(error.code())}));
}

// A missing item is not worth a log line: the holder reports it as deleted.
bool isQuietStatus(const foundation::Error &error)
{
    // These codes count only within the store's status domain; the same number from another domain
    // is logged.
    static constexpr qint64 quiet[] = {-25307, -25304, -25300, -25295, -25294};
    return error.domain() == TWFTPSiteAccountStore::OSStatusErrorDomain &&
           std::find(std::begin(quiet), std::end(quiet), error.code()) != std::end(quiet);
}

} // namespace

TWFTPSiteKeychainDataHolder::TWFTPSiteKeychainDataHolder(QString keychainItemRef,
                                                         std::shared_ptr<TWFTPSiteAccountStore> store)
    : m_keychainItemRef(std::move(keychainItemRef)), m_store(std::move(store))
{}

TWFTPSiteKeychainDataHolder::~TWFTPSiteKeychainDataHolder() = default;

QString TWFTPSiteKeychainDataHolder::applicationCreatorCode()
{
    const QString key = QStringLiteral("CFBundleSignature");
    const QString code = foundation::Bundle::main().objectForInfoDictionaryKey(key).toString();
    // Before the application has installed its information (tools, tests) the built-in value serves.
    return code.isEmpty() ? TWApplicationInfoDictionary().value(key).toString() : code;
}

QList<std::shared_ptr<TWFTPSiteKeychainDataHolder>>
TWFTPSiteKeychainDataHolder::_ftpSiteKeychainDataHoldersWithProtocol(quint32 protocol)
{
    QList<std::shared_ptr<TWFTPSiteKeychainDataHolder>> holders;
    foundation::Error error;
    const QList<QString> references = TWFTPSiteAccountStore::shared()->itemsWithProtocol(protocol, &error);
    if (!error.isNull())
        logKeychainError(__func__, __LINE__, error);
    for (const QString &reference : references)
        holders << std::make_shared<TWFTPSiteKeychainDataHolder>(reference);
    return holders;
}

QList<std::shared_ptr<TWFTPSiteKeychainDataHolder>>
TWFTPSiteKeychainDataHolder::allFTPSiteKeychainDataHoldersFromKeychain()
{
    QList<std::shared_ptr<TWFTPSiteKeychainDataHolder>> holders;
    // The order of the protocols is also the order in which loginForFTPSiteURL tries accounts, so
    // an earlier protocol wins when several accounts match.
    for (quint32 protocol : {TWFTPSiteAccountStore::ProtocolFTP, TWFTPSiteAccountStore::ProtocolFTPAccount,
                             TWFTPSiteAccountStore::ProtocolFTPS, TWFTPSiteAccountStore::ProtocolFTPProxy})
        holders << _ftpSiteKeychainDataHoldersWithProtocol(protocol);
    return holders;
}

// Makes a stored item at once, with placeholders for server and account, so the holder has a
// reference that its setters can write to. Gives null when the store cannot add it.
std::shared_ptr<TWFTPSiteKeychainDataHolder> TWFTPSiteKeychainDataHolder::keychainDataHolder()
{
    const std::shared_ptr<TWFTPSiteAccountStore> store = TWFTPSiteAccountStore::shared();
    foundation::Error error;
    const QString reference =
        store->addItem({{TWFTPSiteAccountStore::ServerTag, _randomSubstituteServerWhenServerFieldIsEmpty()},
                        {TWFTPSiteAccountStore::AccountTag, _randomSubstituteAccountWhenAccountFieldIsEmpty()},
                        {TWFTPSiteAccountStore::PortTag, 0u},
                        {TWFTPSiteAccountStore::ProtocolTag, TWFTPSiteAccountStore::ProtocolFTP}},
                       QString(), &error);
    if (reference.isEmpty()) {
        logKeychainError(__func__, __LINE__, error);
        return nullptr;
    }
    auto holder = std::make_shared<TWFTPSiteKeychainDataHolder>(reference, store);
    // Set in a second step because addItem stores numbers with toUInt(), while the code is text
    // that _setKeychainValue first packs into a number.
    holder->_setKeychainValue(applicationCreatorCode(), TWFTPSiteAccountStore::CreatorTag);
    return holder;
}

// Picks the first account whose server, port and, if the address names one, user all match.
// Without a match the login holds only the user from the address.
TWFTPLogin TWFTPSiteKeychainDataHolder::loginForFTPSiteURL(const QUrl &url)
{
    TWFTPLogin login;
    login.user = url.userName(QUrl::FullyDecoded);
    const int defaultPort = 21;
    for (const auto &holder : allFTPSiteKeychainDataHoldersFromKeychain()) {
        if (holder->server().compare(url.host(), Qt::CaseInsensitive) != 0)
            continue;
        const quint32 port = holder->portNumber().toUInt();
        if ((port == 0 ? defaultPort : int(port)) != url.port(defaultPort))
            continue;
        if (!login.user.isEmpty() && holder->account() != login.user)
            continue;
        // When the address names no user, the matching account supplies it. Account, password and
        // pin are taken from the same holder so that they belong together.
        login.user = holder->account();
        login.password = holder->password();
        login.trustedPublicKeyPin = holder->trustedPublicKeyPin();
        break;
    }
    return login;
}

QString TWFTPSiteKeychainDataHolder::_randomSubstituteServerWhenServerFieldIsEmpty()
{
    return ServerPlaceholderMarker + BK::stringWithRandomUUID();
}

QString TWFTPSiteKeychainDataHolder::_randomSubstituteAccountWhenAccountFieldIsEmpty()
{
    return AccountPlaceholderMarker + BK::stringWithRandomUUID();
}

// Reads the attributes once and keeps them. Only a found item is kept, so a missing one is asked
// for again on each call.
std::optional<QMap<quint32, QVariant>> TWFTPSiteKeychainDataHolder::keychainItemAttributeList() const
{
    if (!m_cachedAttributes && !m_keychainItemRef.isEmpty()) {
        foundation::Error error;
        m_cachedAttributes = m_store->attributeList(m_keychainItemRef, &error);
        if (!m_cachedAttributes && !isQuietStatus(error))
            logKeychainError(__func__, __LINE__, error);
    }
    return m_cachedAttributes;
}

bool TWFTPSiteKeychainDataHolder::isDeletedAfterRefreshFromBackingStore()
{
    if (m_keychainItemRef.isEmpty())
        return true;
    // The cache must go first, or an item deleted elsewhere would still seem to exist.
    _purgeCachedKeychainItemAttributeList();
    return !keychainItemAttributeList().has_value();
}

// Empty text reads as absent, and so does a 0 protocol or creator; other values of those two
// become four-character strings such as "ftps". A port of 0 is returned as the number 0, so
// callers must treat it as unset themselves.
QVariant TWFTPSiteKeychainDataHolder::_keychainValueForTag(quint32 tag) const
{
    const std::optional<QMap<quint32, QVariant>> attributes = keychainItemAttributeList();
    if (!attributes)
        return {};
    for (const TWFTPSiteAccountStore::AttributeInfo &info : TWFTPSiteAccountStore::attributeDescription()) {
        if (info.tag != tag)
            continue;
        const QVariant stored = attributes->value(tag);
        if (info.format == TWFTPSiteAccountStore::Format::Text) {
            const QString text = stored.toString();
            return text.isEmpty() ? QVariant() : QVariant(text);
        }
        const quint32 number = stored.toUInt();
        if (tag == TWFTPSiteAccountStore::ProtocolTag || tag == TWFTPSiteAccountStore::CreatorTag)
            return number == 0 ? QVariant() : QVariant(BK::stringWithOSType(number));
        return number;
    }
    return {};
}

// Undoes the conversions of _keychainValueForTag: text stays text, four-character codes are packed
// into numbers, and the port becomes an unsigned number. An unknown tag does nothing.
void TWFTPSiteKeychainDataHolder::_setKeychainValue(const QVariant &value, quint32 tag)
{
    QVariant stored;
    for (const TWFTPSiteAccountStore::AttributeInfo &info : TWFTPSiteAccountStore::attributeDescription()) {
        if (info.tag != tag)
            continue;
        if (info.format == TWFTPSiteAccountStore::Format::Text)
            stored = value.toString();
        else if (tag == TWFTPSiteAccountStore::ProtocolTag || tag == TWFTPSiteAccountStore::CreatorTag)
            stored = BK::OSType(value.toString());
        else
            stored = value.toUInt();
        foundation::Error error;
        if (!m_store->modifyAttribute(m_keychainItemRef, tag, stored, &error))
            logKeychainError(__func__, __LINE__, error);
        // Dropped after a failed write as well, so the next read shows what the store really
        // holds.
        _purgeCachedKeychainItemAttributeList();
        return;
    }
}

QString TWFTPSiteKeychainDataHolder::rawText(quint32 tag) const
{
    return _keychainValueForTag(tag).toString();
}

QVariantMap TWFTPSiteKeychainDataHolder::_commentAttributeAsDictionary() const
{
    const QString comment = rawText(TWFTPSiteAccountStore::CommentTag);
    if (comment.isEmpty())
        return {};
    const QVariant list = foundation::PropertyListSerialization::propertyListWithData(comment.toUtf8());
    // The comment may be free text or another kind of property list; only a dictionary counts, and
    // anything else reads as empty.
    return list.typeId() == QMetaType::QVariantMap ? list.toMap() : QVariantMap();
}

void TWFTPSiteKeychainDataHolder::_setInCommentAttributeAsDictionaryValue(const QString &value, const QString &key)
{
    // The whole dictionary is read, changed in one key and written back, so the other values kept
    // in the comment survive. An empty value removes its key.
    QVariantMap comment = _commentAttributeAsDictionary();
    if (value.isEmpty())
        comment.remove(key);
    else
        comment.insert(key, value);
    const QByteArray xml =
        foundation::PropertyListSerialization::dataWithPropertyList(comment, foundation::PropertyListFormat::Xml);
    // If the dictionary cannot be turned into XML, the stored comment is left as it was.
    if (!xml.isEmpty())
        _setKeychainValue(QString::fromUtf8(xml), TWFTPSiteAccountStore::CommentTag);
}

QString TWFTPSiteKeychainDataHolder::label() const
{
    const QString stored = rawText(TWFTPSiteAccountStore::LabelTag);
    // A label equal to the server or starting with the server placeholder says nothing of its own
    // and reads as null, which lets bestTitle() build a title from server and account.
    if (stored.startsWith(ServerPlaceholderMarker) || (!stored.isEmpty() && stored == server()))
        return {};
    return stored.isEmpty() ? QString() : stored;
}

void TWFTPSiteKeychainDataHolder::setLabel(const QString &label)
{
    // The parent is held by a strong pointer across the write, so the calls before and after it
    // reach the same object and stay paired.
    const std::shared_ptr<TWFTPSiteAbstractDataHolder> parent = parentDataHolder();
    if (parent)
        parent->willChangeValueForKey(QStringLiteral("label"));
    _setKeychainValue(label, TWFTPSiteAccountStore::LabelTag);
    if (parent)
        parent->didChangeValueForKey(QStringLiteral("label"));
}

// A scheme saved in the comment wins, then an "ftps" protocol, then port 22, which gives "sftp".
// With none of these the scheme is null; plain FTP is not assumed.
QString TWFTPSiteKeychainDataHolder::scheme() const
{
    const QString fromComment = _commentAttributeAsDictionary().value(CommentSchemeKey).toString();
    if (!fromComment.isEmpty())
        return fromComment;
    if (protocol() == u"ftps")
        return QStringLiteral("ftps");
    if (portNumber().toUInt() == 22)
        return QStringLiteral("sftp");
    return {};
}

void TWFTPSiteKeychainDataHolder::setScheme(const QString &scheme)
{
    _setInCommentAttributeAsDictionaryValue(scheme, CommentSchemeKey);
}

QString TWFTPSiteKeychainDataHolder::server() const
{
    const QString stored = rawText(TWFTPSiteAccountStore::ServerTag);
    return stored.startsWith(ServerPlaceholderMarker) || stored.isEmpty() ? QString() : stored;
}

void TWFTPSiteKeychainDataHolder::setServer(const QString &server)
{
    const QString storedLabel = rawText(TWFTPSiteAccountStore::LabelTag);
    const QString current = this->server();
    // Must come before the server changes. With label and server both "a.com", moving to "b.com"
    // would otherwise leave "a.com" no longer equal to the server, and label() would show it as a
    // name the user chose.
    if (storedLabel == u"Untitled" || (!storedLabel.isEmpty() && storedLabel == current))
        setLabel(QString());
    _setKeychainValue(server.isEmpty() ? _randomSubstituteServerWhenServerFieldIsEmpty() : server,
                      TWFTPSiteAccountStore::ServerTag);
}

QVariant TWFTPSiteKeychainDataHolder::portNumber() const
{
    return _keychainValueForTag(TWFTPSiteAccountStore::PortTag);
}

void TWFTPSiteKeychainDataHolder::setPortNumber(const QVariant &port)
{
    // An invalid port is stored as 0, the value that the login search takes as the default port.
    _setKeychainValue(port.isValid() ? port.toUInt() : 0u, TWFTPSiteAccountStore::PortTag);
}

// A path in the comment hides the path attribute, which is how a path set on an item of another
// creator takes effect.
QString TWFTPSiteKeychainDataHolder::path() const
{
    const QString fromComment = _commentAttributeAsDictionary().value(CommentPathKey).toString();
    return !fromComment.isEmpty() ? fromComment : unmassagedKeychainPath();
}

void TWFTPSiteKeychainDataHolder::setPath(const QString &path)
{
    // Only items bearing this application's creator code have their path attribute rewritten. For
    // others the new path goes into the comment, so the attribute their creator stored stays
    // unchanged.
    if (wasCreatedByBramblyLibrary())
        _setKeychainValue(path, TWFTPSiteAccountStore::PathTag);
    else
        _setInCommentAttributeAsDictionaryValue(path, CommentPathKey);
}

// Gives the path attribute itself, even when the comment holds a path that path() would prefer.
QString TWFTPSiteKeychainDataHolder::unmassagedKeychainPath() const
{
    return rawText(TWFTPSiteAccountStore::PathTag);
}

QString TWFTPSiteKeychainDataHolder::account() const
{
    const QString stored = rawText(TWFTPSiteAccountStore::AccountTag);
    return stored.startsWith(AccountPlaceholderMarker) || stored.isEmpty() ? QString() : stored;
}

void TWFTPSiteKeychainDataHolder::setAccount(const QString &account)
{
    // An empty account is replaced by a marked placeholder, so the attribute is never blank;
    // account() recognises the marker and gives null.
    _setKeychainValue(account.isEmpty() ? _randomSubstituteAccountWhenAccountFieldIsEmpty() : account,
                      TWFTPSiteAccountStore::AccountTag);
}

// Asks the secret store on each call and keeps no copy in the holder. A missing item, a failed
// read and an empty password all give null; only the log tells some failures apart.
QString TWFTPSiteKeychainDataHolder::password() const
{
    foundation::Error error;
    const std::optional<QByteArray> secret = m_store->secretData(m_keychainItemRef, &error);
    if (!secret) {
        if (!isQuietStatus(error))
            logKeychainError(__func__, __LINE__, error);
        return {};
    }
    return secret->isEmpty() ? QString() : QString::fromUtf8(*secret);
}

void TWFTPSiteKeychainDataHolder::setPassword(const QString &password)
{
    foundation::Error error;
    if (!m_store->setSecretData(m_keychainItemRef, password.toUtf8(), &error))
        logKeychainError(__func__, __LINE__, error);
}

QString TWFTPSiteKeychainDataHolder::viewingURLString() const
{
    const QString stored = _commentAttributeAsDictionary().value(CommentViewingURLKey).toString();
    return stored.isEmpty() ? QString() : stored;
}

void TWFTPSiteKeychainDataHolder::setViewingURLString(const QString &urlString)
{
    _setInCommentAttributeAsDictionaryValue(urlString, CommentViewingURLKey);
}

QString TWFTPSiteKeychainDataHolder::trustedPublicKeyPin() const
{
    return _commentAttributeAsDictionary().value(CommentTrustedPublicKeyKey).toString();
}

// An empty pin removes the entry from the comment, after which logins made from this account carry
// no pin.
void TWFTPSiteKeychainDataHolder::setTrustedPublicKeyPin(const QString &pin)
{
    _setInCommentAttributeAsDictionaryValue(pin, CommentTrustedPublicKeyKey);
}

QString TWFTPSiteKeychainDataHolder::protocol() const
{
    return _keychainValueForTag(TWFTPSiteAccountStore::ProtocolTag).toString();
}

// Takes the code as text, such as "ftps", which _setKeychainValue packs into the stored number.
void TWFTPSiteKeychainDataHolder::setProtocol(const QString &protocol)
{
    _setKeychainValue(protocol, TWFTPSiteAccountStore::ProtocolTag);
}

// The label comes first, then "server / account" or the server alone, as in "a.com / ann" or
// "a.com". Placeholders never show, since the getters already turn them into null.
QString TWFTPSiteKeychainDataHolder::bestTitle() const
{
    const QString label = this->label();
    if (!label.isEmpty())
        return label;
    const QString server = this->server();
    if (!server.isEmpty()) {
        const QString account = this->account();
        return account.isEmpty() ? server : server + QStringLiteral(" / ") + account;
    }
    return foundation::localizedString(QStringLiteral("Untitled Site"));
}

bool TWFTPSiteKeychainDataHolder::wasCreatedByTransmit() const
{
    return _keychainValueForTag(TWFTPSiteAccountStore::CreatorTag).toString() == OtherVendorCreatorCode;
}

bool TWFTPSiteKeychainDataHolder::wasCreatedByBramblyLibrary() const
{
    const QString creator = _keychainValueForTag(TWFTPSiteAccountStore::CreatorTag).toString();
    // The test for an empty creator matters: if the application's code were empty too, items
    // without a creator would otherwise count as its own. The fixed code is accepted alongside the
    // current one.
    return !creator.isEmpty() && (creator == applicationCreatorCode() || creator == u"BLb2");
}
