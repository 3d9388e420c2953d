#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <chrono>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

class LibraryDocument;
class QWidget;
class TWManagedAbstractMedium;
class TWManagedConceptualMedium;
class TWManagedSearchResultFromStore;
class TWMediaActionResponder;
class TWMediaSearchQuery;
class TWFetchDisambiguationsOperation;
class TWPopoverContentView;
class TWSearchResultsTableModel;
class TWSearchResultCellViewPool;
class TWSourceMediaSets;
class TWSourceViewController;
class TWSearchResultsTableRowObject;
class TWSearchResultsTableView;

namespace coredata {
class ManagedObject;
}

// The content of the search popover: one table with the library's matches grouped under the sources that hold
// them (the displayed source first) and the online store's results for the same words, fetched page by page once
// the query, the matches and the scroll position have rested for two seconds with the online status line in view.
// Made anew each time the popover is shown by the document's search helper, which drops it when the popover
// closes. Main thread only.
class TWSearchResultsViewController : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype NotFound = std::numeric_limits<qsizetype>::max();
    // How long the query, the matches and the scroll position must rest before the store is asked.
    static constexpr std::chrono::milliseconds amazonSearchDeferral{2000};
    static constexpr int minimumPopoverHeight = 48;
    static constexpr int popoverHeightMarginBelowSourceView = 32;

    explicit TWSearchResultsViewController(LibraryDocument *libraryDocument);
    ~TWSearchResultsViewController() override;

    LibraryDocument *libraryDocument() const;
    // The popover's content view, made on first use.
    TWPopoverContentView *view();
    TWSearchResultsTableView *tableView();
    QWidget *informativeTextFieldContainer();
    // Where the search field sends the arrow keys typed in it.
    QWidget *responderForSearchFieldKeyEvents();

    bool displayInformativeText() const { return m_displayInformativeText; }
    void setDisplayInformativeText(bool display);
    bool localMediaSearchInProgress() const { return m_localMediaSearchInProgress; }
    void setLocalMediaSearchInProgress(bool inProgress);
    const TWMediaSearchQuery &mediaSearchQuery() const;
    void setMediaSearchQuery(const TWMediaSearchQuery &query);
    const QList<std::shared_ptr<TWManagedConceptualMedium>> &matchingConceptualMedia() const
    {
        return m_matchingConceptualMedia;
    }
    void setMatchingConceptualMedia(const QList<std::shared_ptr<TWManagedConceptualMedium>> &media);
    // The local search finished with these matches: the rows are made once for both changes.
    void finishLocalMediaSearch(const QList<std::shared_ptr<TWManagedConceptualMedium>> &media);
    const std::shared_ptr<TWFetchDisambiguationsOperation> &fetchDisambiguationsOperation() const
    {
        return m_fetchDisambiguationsOperation;
    }
    void setFetchDisambiguationsOperation(const std::shared_ptr<TWFetchDisambiguationsOperation> &operation);
    // Lets go of the rows' cell views, once the popover closed: kept cells wait for the next popover at once, while
    // the controller itself goes later.
    void releaseCellViews();
    const QList<std::shared_ptr<TWManagedAbstractMedium>> &disambiguations() const { return m_disambiguations; }
    // The query's required media type; null for any.
    QString mediaTypeForAmazonSearch() const;
    int amazonMediaTypePopUpMenuTag() const;
    void setAmazonMediaTypePopUpMenuTag(int tag);

    // The rows as shown: their number, and each one's object (an item row's is made when first asked for).
    qsizetype contentRowCount() const { return qsizetype(m_contentRows.size()); }
    TWSearchResultsTableRowObject *rowObjectAtRow(qsizetype row) const;
    // The row's cellIdentifier, without making its object; empty for a row out of range.
    const QString &cellIdentifierAtRow(qsizetype row) const;
    qsizetype amazonStatusRowObjectIndex() const { return m_amazonStatusRowObjectIndex; }
    TWSearchResultsTableRowObject *amazonHeaderRowObject();
    TWSearchResultsTableRowObject *amazonStatusRowObject();
    static int heightOfRowWithCellIdentifier(const QString &cellIdentifier);
    static bool rowWithCellIdentifierCanBeSelected(const QString &cellIdentifier);
    static QString displayStringForResultCount(qulonglong count);
    // The sources the matches are listed under, in order: the shown source first when it lists any items, then the
    // library's own places and every friend's, as the source list shows them.
    static QList<TWSourceViewController *> sourcesListingMatches(LibraryDocument &document);
    // Has each of those sources that is no shelf read its items and gathers them into `sets`, which a search otherwise
    // does when first listing matches under it (a shelf's items know their shelves).
    static void readItemsOfSourcesListingMatches(LibraryDocument &document, TWSourceMediaSets &sets);

    // The row a view inside a cell stands in; -1 for none.
    int rowOfView(QWidget *view) const;
    bool isRowSelected(int row) const;

    // Actions.
    void acceptSelectedRows();
    void revealSelectedRows();
    // `sender` is a view inside a row.
    void acceptClickedRow(QWidget *sender);
    void loadMoreAmazonResults();
    void retryAmazonSearchAfterError();
    void showActionMenuForConceptualMedium(QWidget *sender);
    void showActionMenuForAmazonSearchResult(QWidget *sender);
    bool acceptRows(const QList<int> &rows);
    // The created items, in order.
    QList<std::shared_ptr<coredata::ManagedObject>>
    _addAmazonResults(const QList<std::shared_ptr<TWManagedAbstractMedium>> &results, bool toWishlist);
    void forceMediaTypeForAmazonSearch(const QString &mediaType);

    void updateContentRowObjects();
    void updatePopoverSize();
    void updateAmazonStatusRow();
    void updateAmazonSearchQuery();
    void startOrDeferAmazonSearchAsAppropriate();
    bool shouldDeferAmazonSearchOperation() const;
    std::shared_ptr<TWFetchDisambiguationsOperation> createOperationToFetchFirstAmazonSearchResults() const;
    std::shared_ptr<TWFetchDisambiguationsOperation> createOperationToFindMoreAmazonResults() const;
    // The keywords sent for a search string: a typed ISBN, UPC or EAN with separators is sent compact.
    static QString amazonKeywordsForSearchString(const QString &searchStringForAmazon);

    // For tests: the rest before the store is asked (amazonSearchDeferral unless set).
    void setAmazonSearchDeferralForTesting(std::chrono::milliseconds deferral) { m_amazonSearchDeferral = deferral; }
    // Whether a deferred start is waiting.
    bool hasPendingAmazonSearch() const { return m_pendingAmazonSearch; }

signals:
    // The popover's content height changed (the view was asked to become this size).
    void popoverSizeUpdated(const QSize &size);
    void contentRowObjectsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The items (as key-value objects) of a source that is no shelf, gathered again only when its list changed.
    TWSourceMediaSets &sourceMediaSets();
    // The document's cells kept across popovers; none without its search helper.
    TWSearchResultCellViewPool *cellViewPool() const;
    // The matches each of the sources holds, in relevance order, by source.
    std::vector<std::vector<TWManagedAbstractMedium *>>
    matchesGroupedBySources(const QList<TWSourceViewController *> &orderedSources);
    void loadView();
    QWidget *makeCellView(int row);
    void updateVisibleCellViews();
    void updateVisibleCellViewsOnce();
    void _clearDisambiguations();
    void handleFinishedOperation(const std::shared_ptr<TWFetchDisambiguationsOperation> &operation);
    QList<int> selectedRows() const;

    QPointer<LibraryDocument> m_libraryDocument;
    QPointer<TWPopoverContentView> m_view;
    QPointer<TWSearchResultsTableView> m_tableView;
    QPointer<TWSearchResultsTableModel> m_tableModel;
    QPointer<QWidget> m_informativeTextFieldContainer;
    QPointer<TWMediaActionResponder> m_actionMenuResponder;
    bool m_displayInformativeText = false;
    bool m_localMediaSearchInProgress = false;
    std::unique_ptr<TWMediaSearchQuery> m_mediaSearchQuery;
    QList<std::shared_ptr<TWManagedConceptualMedium>> m_matchingConceptualMedia;
    std::shared_ptr<TWFetchDisambiguationsOperation> m_fetchDisambiguationsOperation;
    QList<std::shared_ptr<TWManagedAbstractMedium>> m_disambiguations;
    // A one-letter search lists most of the library, so an item row holds only its medium until its object is
    // asked for (by its cell on screen, the selection or an action). The matches and the online results keep the
    // media; the rows are made anew whenever either changes.
    struct ContentRow {
        mutable std::shared_ptr<TWSearchResultsTableRowObject> object;
        TWManagedAbstractMedium *medium = nullptr;
        const QString *cellIdentifier = nullptr;
    };
    std::vector<ContentRow> m_contentRows;
    std::shared_ptr<TWSearchResultsTableRowObject> m_amazonHeaderRowObject;
    std::shared_ptr<TWSearchResultsTableRowObject> m_amazonStatusRowObject;
    qsizetype m_amazonStatusRowObjectIndex = NotFound;
    quint64 m_amazonDeferredSearchSequence = 0;
    bool m_previousShouldDeferAmazonSearch = false;
    bool m_updatingVisibleCellViews = false;
    bool m_visibleCellViewsNeedUpdate = false;
    bool m_pendingAmazonSearch = false;
    std::chrono::milliseconds m_amazonSearchDeferral = amazonSearchDeferral;
    // The rows [first, last) that have cell views; a reset of the table's rows takes them all away.
    std::pair<qsizetype, qsizetype> m_rowsWithCellViews;
    // Without a document's search helper, which keeps them across popovers.
    std::unique_ptr<TWSourceMediaSets> m_ownSourceMediaSets;
    // Completion blocks of fetches hold it weakly: expired once the controller is gone.
    std::shared_ptr<char> m_aliveToken;
    std::vector<QMetaObject::Connection> m_connections;
    std::vector<std::shared_ptr<void>> m_observers;
};
