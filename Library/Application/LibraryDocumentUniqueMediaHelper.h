#pragma once

#include "CountedSet.h"
#include "LibraryDocumentHelper.h"
#include "LibraryDocumentUniqueMediaInterface.h"
#include "ManagedObjectID.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <atomic>
#include <memory>

class BKNotificationObserver;
class TWManagedObject;
class TWManagedObjectClass;

namespace coredata {
class EntityDescription;
class ManagedObject;
} // namespace coredata
namespace foundation {
struct Notification;
} // namespace foundation

// The document's index of which media are copies of the same item: by a unique key built from type, title and
// first creator, and by the online-store key built from the store item number and country. On the second index it
// keeps one rating holder per store item, which carries the user's rating for every copy, and it counts which
// media type the rating holders of each store product group have. Rebuilt at every opening on a worker from the
// stored rows (the indexes name media by UUID and object ID, so no item is loaded to build them), then kept current
// from the library context's change notifications; the last of the document's six helpers. Main thread only.
class LibraryDocumentUniqueMediaHelper : public LibraryDocumentHelper, public LibraryDocumentUniqueMediaInterface {
    Q_OBJECT
public:
    static inline const QString uniqueMediaDidChangeNotification =
        QStringLiteral("LibraryDocumentUniqueMediaDidChangeNotification");
    static inline const QString amazonMediaDidChangeNotification =
        QStringLiteral("LibraryDocumentAmazonMediaDidChangeNotification");
    static inline const QString invalidAmazonMediaKey = QStringLiteral("(*_=invalid amazon key=_*)");
    // Ratings closer than this count as equal, and a rating below it as none (the single-precision 0.05 widened).
    static constexpr double ratingDifferenceThreshold = 0.05000000074505806;

    // A set of media: no medium twice.
    using MediaSet = QList<MediumPtr>;

    explicit LibraryDocumentUniqueMediaHelper(LibraryDocument *libraryDocument = nullptr);
    ~LibraryDocumentUniqueMediaHelper() override;

    // Ends the observation, then clears the back-reference.
    void invalidate() override;

    // Whether the indexes are built and the opening's clean-up of rating holders is done. Until the indexes
    // arrive lookups find nothing, no rating holder is made, and the library's changes wait for them.
    bool isReady() const { return m_state == State::Ready; }

    // Type, title and first creator separated by carriage returns; a missing or null part has its placeholder.
    static QString uniqueMediaKeyFromTitle(const QVariant &title, const QVariant &creatorsCompositeString,
                                           const QVariant &type);
    // From "title", "creatorsCompositeString" and "type" of any key-value container (an object or a dictionary).
    static QString uniqueMediaKeyFromKeyValueContainer(const QVariant &container);
    static const QSet<QString> &abstractMediumKeysAffectingUniqueMediaKey();
    // The store item number and country separated by a carriage return, or invalidAmazonMediaKey.
    static QString amazonMediaKeyFromAsin(const QVariant &asin, const QVariant &countryCode);
    static QString amazonMediaKeyFromKeyValueContainer(const QVariant &container);
    static const QSet<QString> &abstractMediumKeysAffectingAmazonMediaKey();

    // The media filed under the key, kept to those in the root shelf and of the class when given; empty when none
    // is left.
    MediaSet mediaMatchingUniqueMediaKey(const QString &key, const coredata::ManagedObject *rootShelf = nullptr,
                                         const TWManagedObjectClass *kindOfClass = nullptr) const;
    MediaSet mediaMatchingAmazonMediaKey(const QString &key, const coredata::ManagedObject *rootShelf = nullptr,
                                         const TWManagedObjectClass *kindOfClass = nullptr) const override;
    QString amazonMediaKeyOfKeyValueContainer(const QVariant &container) const override
    {
        return amazonMediaKeyFromKeyValueContainer(container);
    }

    // Takes the medium out of both indexes before it is deleted.
    void prepareForDeletionOfAbstractMedium(const MediumPtr &medium) override;
    // The rating holder of the medium's store item, with the two ratings brought together; made when there is
    // none and creation is allowed; null for a medium without a valid store key.
    MediumPtr updatedRatingHolderMediumForAbstractMedium(const MediumPtr &medium, bool createIfNeeded) override;
    // The media type the rating holders of the group most often have; empty when none is counted.
    QString mostCommonMediaTypeForAmazonProductGroup(const QString &productGroup) const;

    // The rating holder's copies of its item: the other media filed under its store key.
    MediaSet sessionSpecificMatchingAmazonKeyMedia(const MediumPtr &ratingHolder) const;
    // Whether the holder carries nothing worth keeping: no rating and no copy owned in the user's library.
    bool ratingHolderIsSuperfluous(const MediumPtr &ratingHolder) const;
    MediumPtr ratingHolderForAmazonMediaKey(const QString &key) const;

signals:
    // Once, when isReady() turns true (after the two change notifications of the filled indexes).
    void didBecomeReady();

private:
    // Media are filed by UUID; the record finds the object again and answers lookups without loading it.
    struct MediumRecord {
        coredata::ManagedObjectID objectID;
        const coredata::EntityDescription *entity = nullptr;
        coredata::ManagedObjectID rootShelfID; // null when the medium has no root shelf
    };
    // A key's UUIDs in the order they were filed.
    using MediaForKeys = QHash<QString, QStringList>;
    using KeysForUUIDs = QHash<QString, QString>;
    // Plain values only, so a worker can build them and hand them over whole.
    struct Indexes {
        QHash<QString, MediumRecord> recordsForMediaUUIDs;
        MediaForKeys mediaForUniqueMediaKeys;
        KeysForUUIDs uniqueMediaKeysForMediaUUIDs;
        MediaForKeys mediaForAmazonMediaKeys;
        KeysForUUIDs amazonMediaKeysForMediaUUIDs;
        QHash<QString, QString> ratingHolderUUIDsForAmazonMediaKeys;
        QHash<QString, foundation::CountedSet<QString>> mediaTypeCountedSetForProductGroup;
        QHash<QString, QString> mediaTypesForRatingHolderUUIDs;
        QHash<QString, QString> amazonProductGroupsForRatingHolderUUIDs;

        bool isRatingHolder(const QString &uuid) const;
        bool isInUsersPersonalLibrary(const QString &uuid, const coredata::ManagedObjectID &libraryID) const;
        bool ratingHolderIsSuperfluous(double rating, const QString &amazonMediaKey,
                                       const coredata::ManagedObjectID &libraryID) const;
        // Counts the holder's type for its group, replacing what was counted for it before.
        void countRatingHolder(const QString &uuid, const QString &type, const QString &productGroup);
        void uncountRatingHolder(const QString &uuid);
    };
    struct BuildInput;
    struct BuildResult;
    struct Changes;
    struct QueuedChanges;
    enum class State { Building, Settling, Ready };

    static BuildResult buildIndexes(const BuildInput &input);
    void adoptIndexes(BuildResult result);
    void settleRatingHolders();
    void settleRatingHolderForAmazonMediaKey(const QString &key);
    void deleteRatingHolder(const MediumPtr &ratingHolder);
    Changes changesInNotification(const foundation::Notification &notification, bool refile) const;
    void handleChanges(const Changes &changes, const foundation::Notification *notification);
    MediumPtr mediumForUUID(const QString &uuid) const;
    MediaSet mediaForUUIDs(const QStringList &uuids) const;
    void recordMedium(const MediumPtr &medium);
    coredata::ManagedObjectID libraryID() const;
    bool ratingHolderShouldBeCreatedFor(const MediumPtr &medium) const;
    void setRatingOfRatingHolder(const MediumPtr &ratingHolder, double rating);

    MediaSet mediaMatchingMediaKey(const QString &key, const coredata::ManagedObject *rootShelf,
                                   const TWManagedObjectClass *kindOfClass, bool useUniqueMedia) const;
    void addAbstractMediumToUniqueMedia(const MediumPtr &medium);
    void addAbstractMediumToAmazonMedia(const MediumPtr &medium);
    void removeAbstractMediumFromUniqueMedia(const MediumPtr &medium);
    void removeAbstractMediumFromAmazonMedia(const MediumPtr &medium);
    static void addAbstractMedium(const QString &uuid, const QString &mediaKey, MediaForKeys &mediaForMediaKeys,
                                  KeysForUUIDs &mediaKeysForMediaUUIDs);
    // Answers the key the medium was filed under, empty when none.
    static QString removeAbstractMedium(const QString &uuid, MediaForKeys &mediaForMediaKeys,
                                        KeysForUUIDs &mediaKeysForMediaUUIDs);
    void addOrUpdateAmazonProductGroupToMediaTypeCountForRatingHolder(const MediumPtr &ratingHolder);
    void removeAmazonProductGroupToMediaTypeCountForRatingHolder(const MediumPtr &ratingHolder);
    void managedObjectContextObjectsDidChangeNotification(const foundation::Notification &notification);
    void copyKnownAttributesOfMediumToRatingHolder(const MediumPtr &medium, const MediumPtr &ratingHolder) const;

    Indexes m_indexes;
    State m_state = State::Ready;
    // Set on the main thread when the helper goes; the worker stops early and its answer is dropped.
    std::shared_ptr<std::atomic<bool>> m_buildCancelled;
    // Changes that arrived while the indexes were being built, replayed onto them.
    QList<std::shared_ptr<QueuedChanges>> m_changesWhileBuilding;
    // The opening's clean-up, done in slices after the indexes arrive.
    QStringList m_ratingHoldersToDelete;
    QStringList m_amazonMediaKeysToSettle;
    bool m_ignoringOwnChanges = false;
    std::shared_ptr<BKNotificationObserver> m_managedObjectContextDidChangeObserver;
    // The document as the data model knows it, while this helper is registered as its index.
    LibraryDocumentInterface *m_registeredDocument = nullptr;
};
