#pragma once

#include "LibraryDocumentHelper.h"
#include "TWMediaSearchIndex.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <chrono>
#include <memory>
#include <optional>

class QAction;
class QKeyEvent;
class QTimer;
class QWidget;
class TWManagedConceptualMedium;
class TWMediaSearchField;
class TWMediaSearchIndexEntry;
class TWMediaSearchIndexKeeper;
class TWMediaSearchQuery;
class TWSearchResultsViewController;
class TWSearchResultCellViewPool;
class TWSourceMediaSets;

namespace appkit {
class Popover;
}
namespace foundation {
class ObservationToken;
class Timer;
}

// The document's search: it watches the window's search field and focus, shows the results popover under the
// field while the user searches, feeds it the index's matches, and owns "filter shelf" mode, in which the shown
// shelf filters its own items by the query. Behind it the in-memory search index of every item: built in the
// background three seconds after the document opens, kept current as items change, and asked without making the
// user wait. Created fourth of the six helpers, invalidated fourth. Main thread only.
class LibraryDocumentSearchHelper : public LibraryDocumentHelper {
    Q_OBJECT
public:
    // How long after the helper is made the index is built, unless a query asked for it earlier.
    static constexpr std::chrono::seconds mediaSearchIndexCreationDelay{3};

    explicit LibraryDocumentSearchHelper(LibraryDocument *libraryDocument = nullptr);
    ~LibraryDocumentSearchHelper() override;

    // Hides the popover, drops the index and stops keeping it; queries then find nothing.
    void invalidate() override;

    // From showPopover until the popover has closed.
    bool popoverIsVisible() const { return m_popoverIsVisible; }
    void setPopoverIsVisible(bool visible);

    // The document's search field; null before its window exists.
    TWMediaSearchField *searchField() const;
    // Wiring once the window exists (run when the document has loaded its window).
    void libraryDocumentDidLoadNib();
    // Focuses the field; the popover then opens with its how-to-search text until it closes.
    void activateSearchDisplayingInformativeText();
    // Focuses the field and searches for the one term (a plain word for an empty key); nothing for an empty value.
    void activateSearchWithValue(const QString &value, const QString &mediumKey);
    // Sets the field's query (its text follows); the helper hears of it as of typing.
    void setSearchFieldQuery(const TWMediaSearchQuery &query);

    // Coalesced checks of the window's focus call this with the current first responder.
    void libraryWindowDidChangeFirstResponder(QObject *responder);
    void updateForSearchQuery(const TWMediaSearchQuery &query);
    void _updateResults();
    void showPopover();
    void hidePopover();
    void popoverDidClose();
    // The field's text commands ("moveUp:", "moveDown:", "insertNewline:") while the popover shows; true when
    // taken. `event` is the key event that brought the command.
    bool doCommandBySelector(const QByteArray &command, QKeyEvent *event);
    // True when both are set and the first is the second or lies inside it.
    static bool isResponderContainedByResponder(const QObject *responder, const QObject *container);

    // What the popover shows; none when the field holds no search words.
    const TWMediaSearchQuery *lastSearchQuery() const { return m_lastSearchQuery.get(); }
    appkit::Popover *popover() const;
    TWSearchResultsViewController *searchResultsViewController() const;
    bool displayInformativeTextUntilPopoverCloses() const { return m_displayInformativeTextUntilPopoverCloses; }
    QAction *filterShelfMenuItem() const;

    // Filter mode: the shown shelf also filters its items by the query (user default "TWFilterSearchEnabled").
    static inline const QString TWFilterSearchEnabledDefaultsKey = QStringLiteral("TWFilterSearchEnabled");
    bool filterSearchEnabled() const;
    void setFilterSearchEnabled(bool enabled);
    // Menu action: flips filter mode; the item shows the new state.
    void toggleFilterSearchResults(QObject *sender = nullptr);
    // The parsed text of the window's search field.
    const TWMediaSearchQuery &searchQuery() const;
    void setSearchQuery(const TWMediaSearchQuery &query);

    void createMediaSearchIndexIfNecessary();
    // The ranked result entries, or nothing while the index is being built or updated: ask again on
    // "LibraryDocumentSearchIndexDidUpdate" (posted with this helper as the object).
    std::optional<QList<TWMediaSearchIndexEntry>> resultsForMediaSearchQuery(const TWMediaSearchQuery &query);
    // The same for the text of the search field, as the items themselves, best first.
    std::optional<QList<std::shared_ptr<TWManagedConceptualMedium>>>
    resultsForMediaSearchString(const QString &searchString);

    // For tests and diagnostics; null once invalidated.
    TWMediaSearchIndexKeeper *mediaSearchIndexKeeper() const { return m_mediaSearchIndexKeeper.get(); }
    // The items of the places results are listed under that are not shelves, kept across popovers.
    TWSourceMediaSets &sourceMediaSets() { return *m_sourceMediaSets; }
    // The popover's item cells, kept across popovers.
    TWSearchResultCellViewPool &cellViewPool() { return *m_cellViewPool; }
    // Whether the items of the index are still to be looked up (a slice per pass of the event loop), or its build
    // is yet to say that it finished.
    bool isLookingUpIndexedMedia() const;

signals:
    void filterSearchEnabledChanged(bool enabled);
    void searchQueryChanged();
    void popoverIsVisibleChanged(bool visible);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The items the query finds, best first, or nothing while the index is busy.
    std::optional<QList<std::shared_ptr<TWManagedConceptualMedium>>>
    mediaForMediaSearchQuery(const TWMediaSearchQuery &query);
    // Lists the items of the index's answer to the last query in the popover; none: the index is busy.
    void showLocalResults(const std::optional<std::vector<TWMediaSearchIndex::RankedItem>> &ranked);
    // The items of the index's ranked items, in their order, taking the items known already where it can; items
    // deleted since are left out.
    QList<std::shared_ptr<TWManagedConceptualMedium>>
    mediaOfResults(const std::vector<TWMediaSearchIndex::RankedItem> &results);
    // Looks the index's items up in the library by their UUIDs (`uuids` holds those of every item number), keeps the
    // items found among the known ones and forgets the others; the items of the numbers, null where none was found.
    QList<std::shared_ptr<TWManagedConceptualMedium>> lookUpMedia(const std::vector<quint32> &items,
                                                                  const QStringList &uuids);
    // Forgets the known items when the index is not the one they were found for.
    void forgetKnownMediaOfEarlierIndex();
    // Once per index: looks up every item it holds, a few milliseconds per pass of the event loop, so that the first
    // search (which may match most of the library) finds its items known like the searches after it.
    void startLookingUpIndexedMedia();
    void lookUpNextIndexedMedia();
    void scheduleFirstResponderCheck();
    // A new popover and its controller for the next search, made while nothing is typed (the first keystroke of a
    // search would make them otherwise), unless one waits already.
    void makeNextPopover();

    std::unique_ptr<TWMediaSearchQuery> m_searchQuery;
    std::shared_ptr<TWMediaSearchIndexKeeper> m_mediaSearchIndexKeeper;
    std::shared_ptr<foundation::Timer> m_mediaSearchIndexCreationTimer;

    QPointer<QWidget> m_libraryWindow;
    QPointer<TWMediaSearchField> m_searchField;
    bool m_hasScheduledFirstResponderCheck = false;
    std::unique_ptr<TWMediaSearchQuery> m_lastSearchQuery;
    // The items of the current index by their number in it. Typing on narrows or reorders earlier matches, and a
    // one-letter search matches most of the library: only items not met before are looked up.
    std::vector<std::shared_ptr<TWManagedConceptualMedium>> m_knownMedia;
    std::unique_ptr<TWSourceMediaSets> m_sourceMediaSets;
    std::unique_ptr<TWSearchResultCellViewPool> m_cellViewPool;
    quint64 m_knownMediaIndexGeneration = 0;
    quint64 m_lookedUpIndexGeneration = 0;
    QStringList m_indexedUUIDsToLookUp;
    qsizetype m_nextIndexedUUIDToLookUp = 0;
    std::unique_ptr<QTimer> m_indexedMediaLookUpTimer;
    QPointer<appkit::Popover> m_popover;
    QPointer<TWSearchResultsViewController> m_searchResultsViewController;
    QPointer<appkit::Popover> m_nextPopover;
    QPointer<TWSearchResultsViewController> m_nextSearchResultsViewController;
    bool m_displayInformativeTextUntilPopoverCloses = false;
    bool m_popoverIsVisible = false;
    QPointer<QAction> m_filterShelfMenuItem;
    std::shared_ptr<foundation::ObservationToken> m_hasLoadedNibObserver;
    quint64 m_indexDidUpdateObserver = 0;
    quint64 m_sheetObserver = 0;
    QList<QMetaObject::Connection> m_windowConnections;
};
