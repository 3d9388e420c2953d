/*
 * Keeps each login as one defaults entry per attribute, a list of references, and a password in
 * the secret store. Methods that take a reference first ask exists(), which checks the reference's
 * form and looks for a stored protocol; without one they report ItemNotFoundStatus. Attribute
 * changes are followed by synchronize(). The mutex guards only the shared pointer, not calls on
 * the store, so callers must keep those apart.
 */
#include "TWFTPSiteAccountStore.h"

#include "BKStringExtensions.h"
#include "KeychainSecretStore.h"
#include "SecretStore.h"
#include "UserDefaults.h"

#include <QtCore/QUuid>

#include <mutex>

namespace {

// The references, comma-separated (a one-element list would not read back as a list from the file).
const QString ReferencesKey = QStringLiteral("TWFTPSiteAccountReferences");
// Keys have the form TWFTPSiteAccountItems/<reference>/<tag>, with the tag in decimal, so a label
// ends in /7.
const QString ItemsGroup = QStringLiteral("TWFTPSiteAccountItems");

// Skipping empty parts makes an absent or empty list yield no references instead of one empty one.
// UUIDs contain no comma, so splitting cannot cut one.
QStringList storedReferences(foundation::UserDefaults &defaults)
{
    return defaults.stringForKey(ReferencesKey).split(u',', Qt::SkipEmptyParts);
}

std::mutex sharedMutex;
std::shared_ptr<TWFTPSiteAccountStore> sharedStore;

QString secretAccount(const QString &reference)
{
    return QStringLiteral("ftp-account/") + reference;
}

foundation::Error statusError(qint64 status)
{
    return foundation::Error(TWFTPSiteAccountStore::OSStatusErrorDomain, status);
}

// QUuid also parses text in braces, so the parsed value is written back and compared, leaving only
// the plain form. This keeps text with a slash or comma out of the keys and the list. Case is
// ignored, although addItem makes upper-case references.
bool isReference(const QString &reference)
{
    const QUuid uuid(reference);
    return !uuid.isNull() && uuid.toString(QUuid::WithoutBraces).compare(reference, Qt::CaseInsensitive) == 0;
}

} // namespace

TWFTPSiteAccountStore::TWFTPSiteAccountStore(foundation::UserDefaults &defaults, std::shared_ptr<SecretStore> secrets)
    : m_defaults(defaults), m_secrets(std::move(secrets))
{}

std::shared_ptr<TWFTPSiteAccountStore> TWFTPSiteAccountStore::shared()
{
    std::lock_guard lock(sharedMutex);
    // Made on first use. After setShared(nullptr) the next call builds a new store, while holders
    // of the former one keep it alive through their own pointers.
    if (!sharedStore)
        sharedStore = std::make_shared<TWFTPSiteAccountStore>(foundation::UserDefaults::standard(),
                                                              std::make_shared<KeychainSecretStore>());
    return sharedStore;
}

void TWFTPSiteAccountStore::setShared(std::shared_ptr<TWFTPSiteAccountStore> store)
{
    std::lock_guard lock(sharedMutex);
    sharedStore = std::move(store);
}

const QList<TWFTPSiteAccountStore::AttributeInfo> &TWFTPSiteAccountStore::attributeDescription()
{
    static const QList<AttributeInfo> description{
        {LabelTag, Format::Text},
        {ServerTag, Format::Text},
        {PortTag, Format::UnsignedInteger32},
        {PathTag, Format::Text},
        {AccountTag, Format::Text},
        {ProtocolTag, Format::UnsignedInteger32},
        {CreatorTag, Format::UnsignedInteger32},
        {CommentTag, Format::Text},
    };
    return description;
}

QString TWFTPSiteAccountStore::keyFor(const QString &reference, quint32 tag) const
{
    return ItemsGroup + u'/' + reference + u'/' + QString::number(tag);
}

// The protocol entry marks an item as present: addItem always writes it, and deleteItem removes
// it.
bool TWFTPSiteAccountStore::exists(const QString &reference) const
{
    return isReference(reference) && m_defaults.objectForKey(keyFor(reference, ProtocolTag)).isValid();
}

QList<QString> TWFTPSiteAccountStore::itemsWithProtocol(quint32 protocol, foundation::Error *)
{
    QList<QString> references;
    for (const QString &reference : storedReferences(m_defaults)) {
        // Listed references without a stored protocol are passed over, so a stale entry in the
        // list does no harm here.
        if (exists(reference) && m_defaults.integerForKey(keyFor(reference, ProtocolTag)) == protocol)
            references << reference;
    }
    return references;
}

QString TWFTPSiteAccountStore::addItem(const QMap<quint32, QVariant> &attributes, const QString &password,
                                       foundation::Error *error)
{
    const QString reference = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The password goes first: if the secret store refuses it, no attribute or reference has been
    // written yet.
    if (!m_secrets->writeSecret(secretAccount(reference), password, error))
        return {};
    // Attributes missing from the map are written too, as empty text or 0, so the protocol entry
    // exists even if the caller gave none.
    for (const AttributeInfo &info : attributeDescription())
        m_defaults.setObjectForKey(info.format == Format::Text ? QVariant(attributes.value(info.tag).toString())
                                                               : QVariant(attributes.value(info.tag).toUInt()),
                                   keyFor(reference, info.tag));
    // The reference is listed only after its attributes are set, so a listed item can already be
    // read.
    QStringList references = storedReferences(m_defaults);
    references << reference;
    m_defaults.setObjectForKey(references.join(u','), ReferencesKey);
    m_defaults.synchronize();
    return reference;
}

std::optional<QMap<quint32, QVariant>> TWFTPSiteAccountStore::attributeList(const QString &reference,
                                                                            foundation::Error *error)
{
    if (!exists(reference)) {
        if (error)
            *error = statusError(ItemNotFoundStatus);
        return std::nullopt;
    }
    QMap<quint32, QVariant> attributes;
    for (const AttributeInfo &info : attributeDescription()) {
        const QVariant stored = m_defaults.objectForKey(keyFor(reference, info.tag));
        // Numbers are read through 64 bits, so a 32-bit value with its top bit set, such as
        // 4294967295, keeps its value.
        attributes.insert(info.tag, info.format == Format::Text ? QVariant(stored.toString())
                                                                : QVariant(quint32(stored.toLongLong())));
    }
    return attributes;
}

bool TWFTPSiteAccountStore::modifyAttribute(const QString &reference, quint32 tag, const QVariant &value,
                                            foundation::Error *error)
{
    if (!exists(reference)) {
        if (error)
            *error = statusError(ItemNotFoundStatus);
        return false;
    }
    // The tag is looked up to learn its format; a tag outside the description writes nothing and
    // gives false.
    for (const AttributeInfo &info : attributeDescription()) {
        if (info.tag != tag)
            continue;
        m_defaults.setObjectForKey(info.format == Format::Text ? QVariant(value.toString()) : QVariant(value.toUInt()),
                                   keyFor(reference, tag));
        m_defaults.synchronize();
        return true;
    }
    return false;
}

std::optional<QByteArray> TWFTPSiteAccountStore::secretData(const QString &reference, foundation::Error *error)
{
    if (!exists(reference)) {
        if (error)
            *error = statusError(ItemNotFoundStatus);
        return std::nullopt;
    }
    foundation::Error readError;
    const QString secret = m_secrets->readSecret(secretAccount(reference), &readError);
    // The error decides, not the text, because an empty password is a valid secret.
    if (!readError.isNull()) {
        if (error)
            *error = readError;
        return std::nullopt;
    }
    return secret.toUtf8();
}

bool TWFTPSiteAccountStore::setSecretData(const QString &reference, const QByteArray &secret, foundation::Error *error)
{
    if (!exists(reference)) {
        if (error)
            *error = statusError(ItemNotFoundStatus);
        return false;
    }
    return m_secrets->writeSecret(secretAccount(reference), QString::fromUtf8(secret), error);
}

bool TWFTPSiteAccountStore::deleteItem(const QString &reference, foundation::Error *error)
{
    if (!exists(reference)) {
        if (error)
            *error = statusError(ItemNotFoundStatus);
        return false;
    }
    // Once the protocol entry is gone exists() is false, so a second delete of the same reference
    // reports a missing item.
    for (const AttributeInfo &info : attributeDescription())
        m_defaults.removeObjectForKey(keyFor(reference, info.tag));
    QStringList references = storedReferences(m_defaults);
    references.removeAll(reference);
    m_defaults.setObjectForKey(references.join(u','), ReferencesKey);
    m_defaults.synchronize();
    // The secret store has no removal; an empty secret is what is left of it.
    m_secrets->writeSecret(secretAccount(reference), QString(), nullptr);
    return true;
}
