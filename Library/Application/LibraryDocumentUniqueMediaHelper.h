#pragma once

#include "LibraryDocumentHelper.h"
#include "LibraryDocumentUniqueMediaInterface.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>

class BKNotificationObserver;
class TWManagedObject;
class TWManagedObjectClass;

namespace coredata {
class ManagedObject;
}
namespace foundation {
template <class T> class CountedSet;
struct Notification;
} // namespace foundation

// The document's index of which media are copies of the same item: by a unique key built from type, title and
// first creator, and by the online-store key built from the store item number and country. On the second index it
// keeps one rating holder per store item, which carries the user's rating for every copy, and it counts which
// media type the rating holders of each store product group have. Rebuilt at every opening and kept current from
// the library context's change notifications; the last of the document's six helpers. Main thread only.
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

    // The rating holder's copies of its item seen in this session (not stored).
    static MediaSet sessionSpecificMatchingAmazonKeyMedia(const MediumPtr &ratingHolder);
    // Whether the holder carries nothing worth keeping: no rating and no copy owned in the user's library.
    bool ratingHolderIsSuperfluous(const MediumPtr &ratingHolder) const;
    MediumPtr ratingHolderForAmazonMediaKey(const QString &key) const
    {
        return m_ratingHolderMediaForAmazonMediaKeys.value(key);
    }

private:
    using MediaForKeys = QHash<QString, MediaSet>;
    using KeysForUUIDs = QHash<QString, QString>;

    MediaSet mediaMatchingMediaKey(const QString &key, const coredata::ManagedObject *rootShelf,
                                   const TWManagedObjectClass *kindOfClass, bool useUniqueMedia) const;
    void addAbstractMediumToUniqueMedia(const MediumPtr &medium);
    void addAbstractMediumToAmazonMedia(const MediumPtr &medium);
    void removeAbstractMediumFromUniqueMedia(const MediumPtr &medium);
    void removeAbstractMediumFromAmazonMedia(const MediumPtr &medium);
    static void addAbstractMedium(const MediumPtr &medium, const QString &mediaKey, MediaForKeys &mediaForMediaKeys,
                                  KeysForUUIDs &mediaKeysForMediaUUIDs);
    static void removeAbstractMedium(const MediumPtr &medium, MediaForKeys &mediaForMediaKeys,
                                     KeysForUUIDs &mediaKeysForMediaUUIDs);
    void addOrUpdateAmazonProductGroupToMediaTypeCountForRatingHolder(const MediumPtr &ratingHolder);
    void removeAmazonProductGroupToMediaTypeCountForRatingHolder(const MediumPtr &ratingHolder);
    void managedObjectContextObjectsDidChangeNotification(const foundation::Notification &notification);
    void copyKnownAttributesOfMediumToRatingHolder(const MediumPtr &medium, const MediumPtr &ratingHolder) const;
    bool isInUsersPersonalLibrary(const MediumPtr &medium) const;

    MediaForKeys m_mediaForUniqueMediaKeys;
    KeysForUUIDs m_uniqueMediaKeysForMediaUUIDs;
    MediaForKeys m_mediaForAmazonMediaKeys;
    KeysForUUIDs m_amazonMediaKeysForMediaUUIDs;
    QHash<QString, MediumPtr> m_ratingHolderMediaForAmazonMediaKeys;
    QHash<QString, std::shared_ptr<foundation::CountedSet<QString>>> m_mediaTypeCountedSetForProductGroup;
    QHash<QString, QString> m_mediaTypesForRatingHolderUUIDs;
    QHash<QString, QString> m_amazonProductGroupsForRatingHolderUUIDs;
    std::shared_ptr<BKNotificationObserver> m_managedObjectContextDidChangeObserver;
    // The document as the data model knows it, while this helper is registered as its index.
    LibraryDocumentInterface *m_registeredDocument = nullptr;
};
