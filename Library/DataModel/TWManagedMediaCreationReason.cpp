/*
 * Finds or creates the object that records why media was added, keyed by reason type and origin
 * identifier. The shorter fetchOrInsertReasonWithType overloads forward to the longest, which
 * tries the reason last used on this thread, then a fetch, then an insert. The getters read
 * through valueForKey, and the yes/no answers derive from the stored type and history flag. The
 * modification date takes another path: it lives in a member of the object and bypasses the base
 * class's storage.
 */
#include "TWManagedMediaCreationReason.h"

#include "FetchRequest.h"
#include "KeyValuePropertyTable.h"
#include "Predicate.h"
#include "TWManagedObjectContext.h"

#include <QtCore/QSet>

namespace {

const QString reasonTypeKey = QStringLiteral("reasonType");
const QString originIdentifierKey = QStringLiteral("originIdentifier");
const QString originAttributesKey = QStringLiteral("originAttributes");
const QString showInHistoryKey = QStringLiteral("showInHistory");
const QString lastModificationDateKey = QStringLiteral("lastModificationDate");

// Shared by every context used on this thread, so a lookup must check that the object it leads to
// belongs to the calling context. Keeping the identifier instead of a pointer avoids prolonging
// the object's life.
thread_local QString lastMediaCreationReasonUUIDString;

// Consulted only when a reason is inserted; changing this set leaves the flag of stored reasons as
// it was.
const QSet<QString> &hiddenReasonTypes()
{
    static const QSet<QString> types{TWCreationReasonTypeITunes, TWCreationReasonTypeFriendLibrary,
                                     TWCreationReasonTypeSampleItem, TWCreationReasonTypeUserRequestedDuplicate};
    return types;
}

// Consulted at each question, so unlike the hidden types a change here also affects reasons
// already stored.
const QSet<QString> &spokenReasonTypes()
{
    static const QSet<QString> types{TWCreationReasonTypeBluetoothScanner, TWCreationReasonTypeQTCaptureDevice,
                                     TWCreationReasonTypeUSBScanner};
    return types;
}

} // namespace

const TWLibraryDocumentManagedObjectClass &TWManagedMediaCreationReason::classObject()
{
    static const TWLibraryDocumentManagedObjectClass reasonClass(QStringLiteral("TWManagedMediaCreationReason"),
                                                                 &TWLibraryDocumentManagedObject::classObject(),
                                                                 QStringLiteral("MediaCreationReason"));
    return reasonClass;
}

std::shared_ptr<TWManagedMediaCreationReason>
TWManagedMediaCreationReason::fetchOrInsertReasonWithType(const QString &type, const QString &originIdentifier,
                                                          TWManagedObjectContext &context)
{
    return fetchOrInsertReasonWithType(type, originIdentifier, QVariantMap(), context);
}

std::shared_ptr<TWManagedMediaCreationReason>
TWManagedMediaCreationReason::fetchOrInsertReasonWithType(const QString &type, const QString &originIdentifier,
                                                          const QVariantMap &attributes,
                                                          TWManagedObjectContext &context)
{
    return fetchOrInsertReasonWithType(type, originIdentifier, attributes, QString(), context);
}

std::shared_ptr<TWManagedMediaCreationReason>
TWManagedMediaCreationReason::fetchOrInsertReasonWithType(const QString &type, const QString &originIdentifier,
                                                          const QVariantMap &attributes, const QString &localizedName,
                                                          TWManagedObjectContext &context)
{
    // Null and empty origins become the same value here, for the search as well as the insert, so
    // both lead to one reason.
    const QString origin = originIdentifier.isNull() ? QStringLiteral("") : originIdentifier;
    const QString entityName = classObject().entityName();
    coredata::FetchRequest request(entityName);
    // Arguments are used in pairs, key then value: type A with origin B gives reasonType = A AND
    // originIdentifier = B. Attributes and name take no part, so an existing reason comes back
    // with its old ones, whatever the caller passed.
    request.setPredicate(foundation::Predicate::predicateWithFormat(
        QStringLiteral("%K = %@ AND %K = %@"), {reasonTypeKey, type, originIdentifierKey, origin}));
    request.setIncludesPropertyValues(false);
    request.setFetchLimit(1);

    // Spares a fetch when successive calls ask for the same type and origin.
    if (!lastMediaCreationReasonUUIDString.isEmpty()) {
        const auto cached = std::dynamic_pointer_cast<TWManagedMediaCreationReason>(
            context.managedObjectWithUUIDString(lastMediaCreationReasonUUIDString, classObject()));
        // The predicate is evaluated against the object's present values, so a remembered reason
        // of another type or origin is passed over. A mismatch falls through to the fetch.
        if (cached && cached->managedObjectContext() == &context && cached->entity()->name() == entityName &&
            request.predicate()->evaluateWithObject(foundation::objectValue(cached)))
            return cached;
    }

    foundation::Error error;
    const auto found = context.executeFetchRequest(request, &error);
    // A failed fetch must not lead to an insert, which could duplicate a reason the fetch was
    // unable to report. Empty without an error means there is none yet.
    if (found.isEmpty() && !error.isNull())
        return nullptr;
    if (!found.isEmpty()) {
        const auto reason = std::dynamic_pointer_cast<TWManagedMediaCreationReason>(found.first());
        if (reason)
            lastMediaCreationReasonUUIDString = reason->uuidString();
        return reason;
    }

    const auto reason =
        std::dynamic_pointer_cast<TWManagedMediaCreationReason>(context.insertNewObjectForEntityForName(entityName));
    if (!reason)
        return nullptr;
    reason->setValueForKey(type, reasonTypeKey);
    reason->setValueForKey(origin, originIdentifierKey);
    QVariantMap originAttributes = attributes;
    // Added after the copy, so the name replaces an entry of the same key in the caller's
    // attributes. A null name leaves that entry alone.
    if (!localizedName.isNull())
        originAttributes.insert(TWMediaCreationReasonLocalizedNameKey, localizedName);
    // An empty map is stored as null; originAttributes() turns it back into an empty map.
    reason->setValueForKey(originAttributes.isEmpty() ? QVariant() : QVariant(originAttributes), originAttributesKey);
    // For example, TWCreationReasonTypeSampleItem stores false and TWCreationReasonTypeUSBScanner
    // stores true.
    reason->setValueForKey(!hiddenReasonTypes().contains(type), showInHistoryKey);
    lastMediaCreationReasonUUIDString = reason->uuidString();
    return reason;
}

QString TWManagedMediaCreationReason::reasonType() const
{
    return valueForKey(reasonTypeKey).toString();
}

QString TWManagedMediaCreationReason::originIdentifier() const
{
    return valueForKey(originIdentifierKey).toString();
}

QVariantMap TWManagedMediaCreationReason::originAttributes() const
{
    return valueForKey(originAttributesKey).toMap();
}

bool TWManagedMediaCreationReason::showInHistory() const
{
    return valueForKey(showInHistoryKey).toBool();
}

QString TWManagedMediaCreationReason::localizedName() const
{
    const QVariant name = originAttributes().value(TWMediaCreationReasonLocalizedNameKey);
    // A missing entry gives an invalid variant, which fails this test and leads to the fallback
    // text; a stored empty string is returned as it is.
    if (name.typeId() == QMetaType::QString)
        return name.toString();
    return QStringLiteral("UNLOCALIZED REASON ") + reasonType();
}

bool TWManagedMediaCreationReason::shouldSpeakOnCreation() const
{
    return spokenReasonTypes().contains(reasonType());
}

bool TWManagedMediaCreationReason::shouldPromptToSetMediaTypeForCreatedMediaWithUnmappedProductGroup() const
{
    return showInHistory() && reasonType() != TWCreationReasonTypeUpgradedFromEarlierVersion;
}

QVariant TWManagedMediaCreationReason::valueForKey(const QString &key) const
{
    if (key == lastModificationDateKey)
        return m_lastModificationDate.isValid() ? QVariant(m_lastModificationDate) : QVariant();
    return TWLibraryDocumentManagedObject::valueForKey(key);
}

void TWManagedMediaCreationReason::setValueForKey(const QVariant &value, const QString &key)
{
    if (key == lastModificationDateKey) {
        // Null converts to an invalid date, which valueForKey reports as null again, so setting
        // null clears the date.
        changeValueForKey(key, [&] { m_lastModificationDate = value.toDateTime(); });
        return;
    }
    TWLibraryDocumentManagedObject::setValueForKey(value, key);
}

const foundation::KeyValuePropertyTable *TWManagedMediaCreationReason::keyValueProperties() const
{
    // Extends the parent's table, so inherited keys still resolve; built on the first call and
    // shared by all instances.
    static const foundation::KeyValuePropertyTable table =
        foundation::KeyValuePropertyTable(TWLibraryDocumentManagedObject::keyValueProperties())
            .property(QStringLiteral("localizedName"), &TWManagedMediaCreationReason::localizedName)
            .property(QStringLiteral("shouldSpeakOnCreation"), &TWManagedMediaCreationReason::shouldSpeakOnCreation);
    return &table;
}
