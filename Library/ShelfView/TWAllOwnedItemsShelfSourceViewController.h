#pragma once

#include "TWShelfSourceViewController.h"

#include <QtCore/QHash>

class TWLibrary3ExportOperation;
class TWManagedAllMediaOfATypeShelf;

// "Library", the first shelf under the library header: every item of one root shelf (for the user's library every
// owned item). While filtered to a media type it takes that type's shelf object, so its sort and wood are those of
// the type's shelf. An empty library of the user's shows a welcome view offering an earlier version's library, a
// small sample library, scanning and searching. It also copies the library database to a file the user chooses,
// in the background. The mirrored media library's shelf derives from it. Owned by its library header; main thread
// only.
class TWAllOwnedItemsShelfSourceViewController : public TWShelfSourceViewController {
    Q_OBJECT
public:
    // The sample library in the resources.
    static inline const QString sampleLibraryFileName = QStringLiteral("Sample Brambly Library.plist");

    // `shelf` is the root shelf whose items are shown.
    TWAllOwnedItemsShelfSourceViewController(TWSourceViewController *parentSource,
                                             std::shared_ptr<TWManagedRootShelf> shelf);
    ~TWAllOwnedItemsShelfSourceViewController() override;

    // The nine native media types.
    static const QStringList &allPossibleMediaTypes();

    // "<root shelf identifier>/OwnedItems".
    TWSourcePersistentIdentifier sourcePersistentIdentifier() const override;
    QString title() const override;
    QIcon icon() const override;
    bool isReorderableByUser() const override { return false; }
    bool wantsVisibilityWhenStatic() const override { return true; }
    // Copy for an item that is not an item of this document (a search result, a wished-for item); none otherwise.
    TWDragOperationMask
    dragOperationMaskForMediumPasteboardProxy(const TWMediumAttributesPasteboardProxy &proxy) const override;
    // The given items that are on the shelf.
    TWMediaList mediaThatCanBeDeletedInMedia(const TWMediaList &media) const;
    TWMediaList mediaThatCanBeDuplicatedInMedia(const TWMediaList &media) const
    {
        return mediaThatCanBeDeletedInMedia(media);
    }

    // The type's shelf while filtered to a type, else the root shelf.
    std::shared_ptr<TWManagedShelf> shelfManagedObject() const override;
    const QHash<QString, std::shared_ptr<TWManagedAllMediaOfATypeShelf>> &allMediaOfATypeShelvesByMediaType() const
    {
        return m_allMediaOfATypeShelvesByMediaType;
    }

    QStringList shelfSourceKeyPathsAffectingWhyNoMediaView() const override;
    // The welcome view for the user's empty library while neither the scan pane nor the search results show.
    bool populateWhyNoMediaView() override;
    void configureWhyNoMediaViewForWelcomeShelf();
    bool runningImportFromWhyNoMediaView() const { return m_runningImportFromWhyNoMediaView; }
    void setRunningImportFromWhyNoMediaView(bool running);

    // Adds the items of the sample library in one undo step.
    void loadSampleLibrary();
    // Writes `media` in the sample library's format to "Sample Brambly Library.plist" in `folder` (the Desktop by
    // default); false with an error when it cannot be written.
    static bool debugExportMediaToSampleLibraryFormat(const TWMediaList &media, const QString &folder = {},
                                                      QString *errorMessage = nullptr);

    // Asks where to copy the library database and copies it in the background; beeps while a copy runs.
    void startExportToLibrary3();
    // Copies the database to `destination` (no panel); for the panel's answer and for tests. False (and a beep)
    // while a copy runs or for the live database itself.
    bool startExportToLibrary3WithDestination(const QString &destination);
    TWLibrary3ExportOperation *exportOperation() const { return m_exportOperation.get(); }
    double normalizedProgress() const override { return m_normalizedProgress; }
    void setNormalizedProgress(double progress);

    QVariant valueForKey(const QString &key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;

private:
    void importFromWhyNoMediaView(int version);
    void exportDidComplete();

    QHash<QString, std::shared_ptr<TWManagedAllMediaOfATypeShelf>> m_allMediaOfATypeShelvesByMediaType;
    std::shared_ptr<TWLibrary3ExportOperation> m_exportOperation;
    quint64 m_customAttributesForSavedSortsObserver = 0;
    bool m_runningImportFromWhyNoMediaView = false;
    double m_normalizedProgress = 1.0;
};
