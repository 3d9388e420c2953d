#pragma once

#include "LibraryDocumentHelper.h"

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <memory>

class BKNotificationObserver;
class TWHUDProgressPanelWindowController;
class TWManagedPhysicalMedium;

namespace coredata {
class ManagedObject;
class ManagedObjectContext;
} // namespace coredata
namespace foundation {
class Notification;
}

// The document's writer of desktop-search stub files: one small binary property list per owned, non-private item
// in the per-user stub folder, kept in step with every save of the library context, and the bookmark files of items
// dragged out of a shelf. A marker kept in the user defaults and in the library tells whether the folder was written
// for the library as last saved. Created fifth of the six helpers, invalidated fifth. Main thread only.
class LibraryDocumentSpotlightHelper : public LibraryDocumentHelper {
    Q_OBJECT
public:
    static constexpr int maximumItemCountForSpotlight = 10000;
    static constexpr int maximumItemCountWithoutProgressPanel = 200;
    static inline const QString lastSpotlightWriteMarkerDefaultsKey = QStringLiteral("lastSpotlightWriteMarker");

    explicit LibraryDocumentSpotlightHelper(LibraryDocument *libraryDocument = nullptr);
    ~LibraryDocumentSpotlightHelper() override;

    static QString spotlightFileUTI();
    static QString spotlightFileExtension();
    // Deletes the stub folder.
    static void flushAllMetadata();

    // Rewrites every stub file unless the stubs already belong to this library.
    void rewriteAllMetadataIfPreferencesWriteMarkerDoesNotMatchManagedLibrary();
    void writeBookmarkForMedium(const std::shared_ptr<TWManagedPhysicalMedium> &medium, const QUrl &url);
    bool tooManyItemsForSpotlightToHandle() const;
    void managedObjectContextWillSaveNotification(const foundation::Notification &notification);

    // How often the open-time check ran, and whether the last full rewrite showed the progress panel.
    int rewriteChecks() const { return m_rewriteChecks; }
    bool lastRewriteShowedProgressPanel() const { return m_lastRewriteShowedProgressPanel; }

    void invalidate() override;

private:
    void _updateLastSpotlightWriteMarker();
    void _rewriteAllMetadata();
    QVariantMap _attributesDictionaryForMedium(const TWManagedPhysicalMedium &medium) const;
    bool _writeAttributesDictionary(const QVariantMap &dictionary, const QUrl &url);
    void _writeMetadataForMedium(const TWManagedPhysicalMedium &medium);
    void _removeMetadataForMedium(const TWManagedPhysicalMedium &medium);
    QUrl _metadataURLForMedium(const TWManagedPhysicalMedium &medium) const;
    bool _wouldWriteMetadataForManagedObject(const coredata::ManagedObject &object) const;
    std::shared_ptr<TWHUDProgressPanelWindowController>
    _createStartedHUDProgressPanelWindowControllerIfNeededForMediaCount(qsizetype count);
    qint64 ownedItemCount() const;
    static bool saveChangesOwnedItemCount(const coredata::ManagedObjectContext &context);

    std::shared_ptr<BKNotificationObserver> m_willSaveObserver;
    int m_rewriteChecks = 0;
    bool m_lastRewriteShowedProgressPanel = false;
    bool m_rewritingAllMetadata = false;
    // The owned items as counted for a save; -1 before the first.
    qint64 m_ownedItemCountAtLastSave = -1;
};
