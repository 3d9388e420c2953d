#pragma once

#include "TWLibraryDocumentManagedObject.h"

#include <QtCore/QDateTime>

class TWManagedObjectContext;

// Why and from where items were created. The values are the constants' own names.
inline const QString TWCreationReasonTypeITunes = QStringLiteral("TWCreationReasonTypeITunes");
inline const QString TWCreationReasonTypeFriendLibrary = QStringLiteral("TWCreationReasonTypeFriendLibrary");
inline const QString TWCreationReasonTypeSampleItem = QStringLiteral("TWCreationReasonTypeSampleItem");
inline const QString TWCreationReasonTypeUserRequestedDuplicate =
    QStringLiteral("TWCreationReasonTypeUserRequestedDuplicate");
inline const QString TWCreationReasonTypeUpgradedFromEarlierVersion =
    QStringLiteral("TWCreationReasonTypeUpgradedFromEarlierVersion");
inline const QString TWCreationReasonTypeBluetoothScanner = QStringLiteral("TWCreationReasonTypeBluetoothScanner");
inline const QString TWCreationReasonTypeQTCaptureDevice = QStringLiteral("TWCreationReasonTypeQTCaptureDevice");
inline const QString TWCreationReasonTypeUSBScanner = QStringLiteral("TWCreationReasonTypeUSBScanner");
inline const QString TWCreationReasonTypeAddFromRecommendations =
    QStringLiteral("TWCreationReasonTypeAddFromRecommendations");
inline const QString TWCreationReasonTypeAddFromWishlist = QStringLiteral("TWCreationReasonTypeAddFromWishlist");
inline const QString TWCreationReasonTypeAppleScript = QStringLiteral("TWCreationReasonTypeAppleScript");
inline const QString TWCreationReasonTypeDebugPanel = QStringLiteral("TWCreationReasonTypeDebugPanel");
inline const QString TWCreationReasonTypeBramblyScanner = QStringLiteral("TWCreationReasonTypeBramblyScanner");
inline const QString TWCreationReasonTypeDraggedIn = QStringLiteral("TWCreationReasonTypeDraggedIn");
inline const QString TWCreationReasonTypeImportFromFile = QStringLiteral("TWCreationReasonTypeImportFromFile");
inline const QString TWCreationReasonTypeManualAcquire = QStringLiteral("TWCreationReasonTypeManualAcquire");
inline const QString TWCreationReasonTypeNewEmpty = QStringLiteral("TWCreationReasonTypeNewEmpty");

// The origin's display name, in a reason's originAttributes.
inline const QString TWMediaCreationReasonLocalizedNameKey = QStringLiteral("TWMediaCreationReasonLocalizedNameKey");
// Names the last reason fetched or created on a thread; each thread remembers its own.
inline const QString TWLastMediaCreationReasonUUIDString = QStringLiteral("TWLastMediaCreationReasonUUIDString");

// Why and from where items were created: one object per pair of reason type and origin, which every item created
// for it points to. The history of added items shows reasons by name; the lookup decides from them whether to
// announce a new item and whether to ask for its media type. Used on its context's thread.
class TWManagedMediaCreationReason : public TWLibraryDocumentManagedObject {
public:
    static const TWLibraryDocumentManagedObjectClass &classObject();

    // The reason of that type and origin (none meaning ""), inserted when missing with the attributes and the
    // localized name given; an existing reason keeps its own. Null when the fetch fails. A run of calls with the same
    // reason on one thread finds it through the context's UUID index rather than a store fetch.
    static std::shared_ptr<TWManagedMediaCreationReason>
    fetchOrInsertReasonWithType(const QString &type, const QString &originIdentifier, TWManagedObjectContext &context);
    static std::shared_ptr<TWManagedMediaCreationReason> fetchOrInsertReasonWithType(const QString &type,
                                                                                     const QString &originIdentifier,
                                                                                     const QVariantMap &attributes,
                                                                                     TWManagedObjectContext &context);
    static std::shared_ptr<TWManagedMediaCreationReason>
    fetchOrInsertReasonWithType(const QString &type, const QString &originIdentifier, const QVariantMap &attributes,
                                const QString &localizedName, TWManagedObjectContext &context);

    QString reasonType() const;
    QString originIdentifier() const;
    // Null when there are none.
    QVariantMap originAttributes() const;
    bool showInHistory() const;

    // The origin's display name, else "UNLOCALIZED REASON " followed by the type.
    QString localizedName() const;
    // True for the scanners that the user watches while scanning: Bluetooth, camera and USB.
    bool shouldSpeakOnCreation() const;
    bool shouldPromptToSetMediaTypeForCreatedMediaWithUnmappedProductGroup() const;

    // Reasons never change after insertion, so their modification date is kept in memory only.
    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QVariant &value, const QString &key) override;

protected:
    const foundation::KeyValuePropertyTable *keyValueProperties() const override;

private:
    QDateTime m_lastModificationDate;
};
