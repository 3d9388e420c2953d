#pragma once

#include "TWSharingService.h"
#include "UserInterfaceValidations.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <memory>

class LibraryDocument;
class QFileDialog;
class QMenu;
class QMimeData;
class TWManagedAbstractMedium;
namespace coredata {
class ManagedObject;
}

// Carries the commands on a selection of items: new shelf, share, reveal on shelf, refresh and revert from the
// online store, open, reveal or choose the linked file, check in, covers (remove, search, preview, paste) and the
// store pages. It validates and retitles the items that send them, fills the share and "reveal on shelf" submenus
// and copies the main menu's item menu into context menus. Never in the responder chain itself: the owners of a
// selection hand it out as their supplemental target. Main thread only.
class TWMediaActionResponder : public QObject, public appkit::UserInterfaceValidations {
    Q_OBJECT
public:
    using MediaList = QList<std::shared_ptr<coredata::ManagedObject>>;

    // The main menu's item whose submenu holds the item commands, and those of its share and reveal submenus.
    static constexpr int itemActionMenuTag = 66;
    static constexpr int shareMenuTag = 68;
    static constexpr int revealOnShelfMenuTag = 69;
    // Shares take at most this many items.
    static constexpr qsizetype maximumSharedItems = 64;

    // Raises NSInternalInconsistencyException when the library window exists and its main menu has no item menu.
    explicit TWMediaActionResponder(LibraryDocument *libraryDocument, QObject *parent = nullptr);
    ~TWMediaActionResponder() override;

    LibraryDocument *libraryDocument() const;
    const MediaList &selectedMedia() const { return m_selectedMedia; }
    void setSelectedMedia(const MediaList &selectedMedia);

    // The validation table: enables, retitles and hides the item.
    bool validateUserInterfaceItem(appkit::UserInterfaceItem &item) override;
    // Fills the share submenu or the "reveal on shelf" submenu (known by the tag of the item holding them).
    void menuNeedsUpdate(QMenu *menu);
    // Appends copies of the item menu's commands that are enabled now (submenus always) to a context menu, then
    // "Show Raw Cover Art"; never a leading, trailing or doubled separator.
    void populateActionMenu(QMenu *menu);
    // The item menu of the library window's main menu; raises NSInternalInconsistencyException without one.
    QMenu *actionMenuInMainMenu() const;
    // "Amazon", or with the country's name when every item is of one marketplace other than the United States.
    QString amazonDisplayHostname() const;

    // The selection tests: true when at least one item passes (allMediaIsEditableByUser: when all do).
    bool someMediaHasASIN() const;
    bool someMediaHasTitleOrCreators() const;
    bool someMediaCanBePlayed() const;
    bool someMediaHasLocalFile() const;
    bool someMediaHasLoan() const;
    bool someMediaCanResetCover() const;
    bool someMediaCanPasteCover() const;
    bool someMediaCanSearchForCoverArt() const;
    bool someMediaCanPreviewCoverArt() const;
    bool allMediaIsEditableByUser() const;

    // What a share hands over for the first 64 items: a picture (blank when only asking which services fit), the
    // title and the creators, linked to the store when links are included.
    QList<TWShareItem> shareItemsIncludingLinks(bool includeLinks, bool forEnablingOnly) const;

    // The image search address for the item's cover; invalid when the item has no title.
    static QUrl coverArtSearchURLForMedium(const TWManagedAbstractMedium &medium);
    // The private folder cover previews are written into (made on first use, removed when the program ends).
    static QString coverArtPreviewDirectory();

    // The open panel of "Choose File…" while it is shown, and what its confirmation does.
    QFileDialog *openPanel() const;
    void chooseFileOpenPanelDidEnd(const QList<QUrl> &urls);

    // What the commands read as the clipboard and how they open addresses and files; tests replace them so that
    // neither the desktop's clipboard nor its programs are used. Null restores the desktop's.
    using PasteboardProvider = std::function<const QMimeData *()>;
    static void setGeneralPasteboardForTesting(PasteboardProvider provider);
    static const QMimeData *generalPasteboard();

public slots:
    void makeNewShelfFromSelectedMedia(QObject *sender);
    void shareSelectedMedia(QObject *sender);
    void revealSelectedMediaOnShelf(QObject *sender);
    void refreshDetailsFromAmazonForSelectedMedia(QObject *sender);
    void overwriteDetailsFromAmazonForSelectedMedia(QObject *sender);
    void openBestAssociatedURLForSelectedMedia(QObject *sender);
    void revealInFinderBestAssociatedURLForSelectedMedia(QObject *sender);
    void chooseFileWithOpenPanelForAssociatedURL(QObject *sender);
    void checkInSelectedMedia(QObject *sender);
    void removeCustomCoverFromSelectedMedia(QObject *sender);
    void searchForCoverArtForSelectedMedia(QObject *sender);
    void previewCoverArtForSelectedMedia(QObject *sender);
    void viewSelectedMediaOnAmazon(QObject *sender);
    void viewSelectedMediaUsedOnAmazon(QObject *sender);
    void sellSelectedMediaOnAmazon(QObject *sender);
    void paste(QObject *sender);

private:
    QList<std::shared_ptr<TWManagedAbstractMedium>> abstractMedia() const;
    bool someMedium(const std::function<bool(const TWManagedAbstractMedium &)> &test) const;
    QString typeNamePhrase() const;
    QString displayedSourceIdentifier() const;

    QPointer<LibraryDocument> m_libraryDocument;
    MediaList m_selectedMedia;
    QPointer<QFileDialog> m_openPanel;
};
