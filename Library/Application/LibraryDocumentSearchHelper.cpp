/*
 * Connects the window's search field with the media search index and the popover listing the
 * matches. A changed query reaches updateForSearchQuery(), which asks the index, shows the popover
 * and passes it the items mediaOfResults() finds for the ranked numbers. While the index is busy
 * the popover shows a running search, and the index's notification brings the answer through
 * _updateResults(). Items found are kept in m_knownMedia by their number, which holds for one
 * index generation. Focus changes decide whether the popover stays, and a closed popover is
 * replaced by a fresh one made ahead. The window is wired once its nib has loaded.
 */
#include "LibraryDocumentSearchHelper.h"

#include "Dispatch.h"
#include "FetchRequest.h"
#include "GlyphsAhead.h"
#include "LibraryDocument.h"
#include "LifetimeOwner.h"
#include "NotificationCenter.h"
#include "ObservationToken.h"
#include "Popover.h"
#include "Prefetch.h"
#include "SheetPresenter.h"
#include "StringTable.h"
#include "TWDocumentWindowController.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWLibraryWindow.h"
#include "TWManagedConceptualMedium.h"
#include "TWManagedSearchResultFromStore.h"
#include "TWMediaSearchField.h"
#include "TWMediaSearchIndexKeeper.h"
#include "TWMediaSearchQuery.h"
#include "TWPopoverContentView.h"
#include "TWSearchResultCellViewPool.h"
#include "TWSearchResultsTableView.h"
#include "TWSearchResultsViewController.h"
#include "TWSourceMediaSets.h"
#include "TWSourceViewController.h"
#include "TWTitlebarAccessoryViewController.h"
#include "Timer.h"
#include "UserDefaults.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <algorithm>

// Without a document, context or medium keys the helper stays inert: there is no keeper, timer or
// observer, and the search methods answer with empty lists.
LibraryDocumentSearchHelper::LibraryDocumentSearchHelper(LibraryDocument *libraryDocument)
    : LibraryDocumentHelper(libraryDocument), m_sourceMediaSets(std::make_unique<TWSourceMediaSets>()),
      m_cellViewPool(std::make_unique<TWSearchResultCellViewPool>())
{
    if (!libraryDocument || !libraryDocument->libraryManagedObjectContext() || !libraryDocument->mediumKeys())
        return;
    // The keeper is given this helper, and the observer of index updates below is registered for
    // this same object, so the index of another document does not set off a refresh here.
    m_mediaSearchIndexKeeper = foundation::makeOwned<TWMediaSearchIndexKeeper>(
        *libraryDocument->libraryManagedObjectContext(), *libraryDocument->mediumKeys(), this);

    // Not while the document opens: a large library would hold up the first window.
    const QPointer<LibraryDocumentSearchHelper> guard(this);
    // Fires once. The guard is needed because the timer's callback is not tied to this object's
    // lifetime.
    m_mediaSearchIndexCreationTimer = foundation::Timer::scheduledTimer(
        std::chrono::duration_cast<foundation::Timer::Duration>(mediaSearchIndexCreationDelay), false, [guard] {
            if (guard)
                guard->createMediaSearchIndexIfNecessary();
        });

    // The window is made after the helpers; its wiring waits for it.
    m_hasLoadedNibObserver = libraryDocument->observe(
        QStringLiteral("hasLoadedNib"), {}, [guard](const foundation::KeyValueChange &) {
            if (!guard || !guard->libraryDocument() || !guard->libraryDocument()->hasLoadedNib())
                return;
            // Stops the observation from within its own callback, so the window is wired once; the
            // token itself is let go in invalidate().
            if (guard->m_hasLoadedNibObserver)
                guard->m_hasLoadedNibObserver->invalidate();
            guard->libraryDocumentDidLoadNib();
        });
    // A build or update that finished answers the query that waited for it.
    m_indexDidUpdateObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        LibraryDocumentSearchIndexDidUpdateNotification, this, [guard](const foundation::Notification &) {
            if (!guard)
                return;
            // A refresh makes sense only while results are on view; a query entered later asks the
            // finished index itself.
            if (guard->m_popoverIsVisible && guard->m_lastSearchQuery)
                guard->_updateResults();
            guard->startLookingUpIndexedMedia();
        });
}

// Skipped when invalidate() has already run and left neither a document, a keeper nor a timer. The
// qualified name states that this class's version runs, as virtual calls in a destructor go no
// further down anyway.
LibraryDocumentSearchHelper::~LibraryDocumentSearchHelper()
{
    if (libraryDocument() || m_mediaSearchIndexKeeper || m_mediaSearchIndexCreationTimer)
        LibraryDocumentSearchHelper::invalidate();
}

// Closing the popover comes first and the base class's part last, because popoverDidClose() still
// needs the document's context to delete the store results. Closing a shown popover gets there
// through its didClose signal; one that exists without being shown is cleaned up by a direct call.
void LibraryDocumentSearchHelper::invalidate()
{
    // Closing the document leaves the field as it is.
    if (m_popover && m_popover->isShown())
        m_popover->close();
    else if (m_popover || m_searchResultsViewController)
        popoverDidClose();
    // The pair made ahead was not shown, so no closing would free it.
    if (m_nextSearchResultsViewController)
        m_nextSearchResultsViewController->deleteLater();
    if (m_nextPopover)
        m_nextPopover->deleteLater();
    if (m_hasLoadedNibObserver)
        m_hasLoadedNibObserver->invalidate();
    m_hasLoadedNibObserver.reset();
    // Each token is set to 0 before its observer is removed, which makes a second invalidate()
    // pass over it.
    for (quint64 *token : {&m_indexDidUpdateObserver, &m_sheetObserver})
        if (*token)
            foundation::NotificationCenter::defaultCenter().removeObserver(std::exchange(*token, 0));
    for (const QMetaObject::Connection &connection : std::as_const(m_windowConnections))
        disconnect(connection);
    m_windowConnections.clear();
    if (m_libraryWindow)
        m_libraryWindow->removeEventFilter(this);
    if (m_searchField)
        m_searchField->removeEventFilter(this);
    m_libraryWindow = nullptr;
    if (m_mediaSearchIndexCreationTimer)
        m_mediaSearchIndexCreationTimer->invalidate();
    m_mediaSearchIndexCreationTimer.reset();
    // Without waiting for a build still running: it holds its own share of the index and posts nothing once the
    // keeper is gone.
    m_mediaSearchIndexKeeper.reset();
    // Ends a look-up still under way. This runs outside the timer's own signal, so it can be
    // deleted directly here.
    m_indexedMediaLookUpTimer.reset();
    m_knownMedia.clear();
    LibraryDocumentHelper::invalidate();
}

void LibraryDocumentSearchHelper::createMediaSearchIndexIfNecessary()
{
    if (m_mediaSearchIndexKeeper)
        m_mediaSearchIndexKeeper->createMediaSearchIndexIfNecessary();
}

std::optional<QList<TWMediaSearchIndexEntry>>
LibraryDocumentSearchHelper::resultsForMediaSearchQuery(const TWMediaSearchQuery &query)
{
    // Once invalidated there is nothing to wait for, so the answer is an empty list rather than "busy".
    if (!m_mediaSearchIndexKeeper)
        return QList<TWMediaSearchIndexEntry>();
    return m_mediaSearchIndexKeeper->resultsForMediaSearchQuery(query);
}

std::optional<QList<std::shared_ptr<TWManagedConceptualMedium>>>
LibraryDocumentSearchHelper::resultsForMediaSearchString(const QString &searchString)
{
    return mediaForMediaSearchQuery(TWMediaSearchQuery(searchString));
}

// Keeps two answers apart: std::nullopt means the index cannot answer yet, an empty list means
// that nothing matches.
std::optional<QList<std::shared_ptr<TWManagedConceptualMedium>>>
LibraryDocumentSearchHelper::mediaForMediaSearchQuery(const TWMediaSearchQuery &query)
{
    if (!m_mediaSearchIndexKeeper)
        return QList<std::shared_ptr<TWManagedConceptualMedium>>();
    const std::optional<std::vector<TWMediaSearchIndex::RankedItem>> results =
        m_mediaSearchIndexKeeper->rankedItemsForMediaSearchQuery(query);
    if (!results)
        return std::nullopt;
    return mediaOfResults(*results);
}

namespace {

// Item cells made ahead of the first popover: as many as a popover full of item rows shows on a large screen.
constexpr int itemCellsMadeAhead = 16;

// An item deleted since it was met is looked up again: an undo may have brought it back.
bool isLive(const TWManagedConceptualMedium &medium)
{
    return !medium.isDeleted() && medium.managedObjectContext();
}

} // namespace

// An item's number is its place in one index's list of UUIDs. Another index may give the same
// number to another item, so the known items are dropped as soon as the generation differs.
// Without a keeper the generation counts as 0.
void LibraryDocumentSearchHelper::forgetKnownMediaOfEarlierIndex()
{
    if (const quint64 generation = m_mediaSearchIndexKeeper ? m_mediaSearchIndexKeeper->indexGeneration() : 0;
        generation != m_knownMediaIndexGeneration) {
        m_knownMedia.clear();
        m_knownMediaIndexGeneration = generation;
    }
}

// Returns one entry for each number in `items`, in the same order and null where no item was
// found, which lets callers match results to requests by position. What it finds is also kept in
// m_knownMedia.
QList<std::shared_ptr<TWManagedConceptualMedium>>
LibraryDocumentSearchHelper::lookUpMedia(const std::vector<quint32> &items, const QStringList &uuids)
{
    LibraryDocument *document = libraryDocument();
    TWLibraryManagedObjectContext *context = document ? document->libraryManagedObjectContext() : nullptr;
    QList<QString> itemUUIDs;
    itemUUIDs.reserve(qsizetype(items.size()));
    for (const quint32 item : items)
        itemUUIDs.append(uuids.value(item));
    // Nulls of the requested count rather than an empty list, so the positions still match.
    if (!context || items.empty())
        return QList<std::shared_ptr<TWManagedConceptualMedium>>(itemUUIDs.size());
    const QList<std::shared_ptr<TWManagedObject>> found =
        context->managedObjectsAtUUIDStrings(itemUUIDs, TWManagedConceptualMedium::classObject());
    QList<std::shared_ptr<TWManagedConceptualMedium>> media;
    media.reserve(found.size());
    // Grows to the size of the index's list in one go, so that later batches find their places. It
    // is not shrunk here; another generation clears it.
    if (m_knownMedia.size() < size_t(uuids.size()))
        m_knownMedia.resize(size_t(uuids.size()));
    // Relies on the context answering with one entry per UUID in the order asked.
    for (qsizetype i = 0; i < found.size(); ++i) {
        auto medium = std::dynamic_pointer_cast<TWManagedConceptualMedium>(found[i]);
        // A null is stored too, and counts as unknown when a search meets that number again.
        if (items[size_t(i)] < m_knownMedia.size())
            m_knownMedia[items[size_t(i)]] = medium;
        media.append(std::move(medium));
    }
    return media;
}

// Turns ranked numbers into items without changing their order. Live known items are taken from
// m_knownMedia in parallel, the others are looked up together afterwards on the calling thread,
// and those still missing are removed at the end.
QList<std::shared_ptr<TWManagedConceptualMedium>>
LibraryDocumentSearchHelper::mediaOfResults(const std::vector<TWMediaSearchIndex::RankedItem> &results)
{
    forgetKnownMediaOfEarlierIndex();
    // Has its full length from the start, filled with nulls, so each share can write its own
    // places without a lock.
    QList<std::shared_ptr<TWManagedConceptualMedium>> media(qsizetype(results.size()));
    // A one-letter search reads most of the library's items, which lie all over memory: they are found in shares side
    // by side (reading the known items only), each share asking for their places in the known items two steps ahead
    // and for the items themselves (their counts and their state) one step ahead. The shares are joined in order.
    struct Unknown {
        // The numbers a share could not resolve and their places in the result list; both lists
        // grow together and are read by the same index.
        std::vector<quint32> items;
        QList<qsizetype> positions;
    };
    constexpr size_t resultsPerShare = 1024;
    // One share per full 1024 results, at least one and at most what the machine is given: 900
    // results make one share, 5000 make four if that many are allowed.
    const qsizetype shareCount =
        std::clamp<qsizetype>(qsizetype(results.size() / resultsPerShare), 1, foundation::concurrentShareCount());
    std::vector<Unknown> unknownOfShares(static_cast<size_t>(shareCount));
    // Taken once before the shares start, since asking a QList for writable data may detach it,
    // which must not happen on several threads at once.
    std::shared_ptr<TWManagedConceptualMedium> *found = media.data();
    const std::vector<std::shared_ptr<TWManagedConceptualMedium>> &knownMedia = m_knownMedia;
    // The shares may read m_knownMedia but must not change it, as they all look at it at the same
    // time. Dead and missing items are therefore just noted for later.
    foundation::concurrentlyPerform(shareCount, [&](qsizetype share) {
        constexpr size_t prefetchStep = 8;
        constexpr size_t itemStateBytes = 112;
        // A share ends where the next begins, so nothing is skipped or done twice. With 5001
        // results in four shares the ends are 1250, 2500, 3750 and 5001.
        const size_t end = results.size() * size_t(share + 1) / size_t(shareCount);
        // Null for a place past the share's end or a number past the known items, so looking ahead
        // does not read outside either list.
        const auto knownAt = [&](size_t i) {
            return i < end && results[i].item < knownMedia.size() ? &knownMedia[results[i].item] : nullptr;
        };
        Unknown &unknown = unknownOfShares[size_t(share)];
        for (size_t i = results.size() * size_t(share) / size_t(shareCount); i < end; ++i) {
            if (const auto *known = knownAt(i + 2 * prefetchStep))
                foundation::prefetch(known);
            if (const auto *known = knownAt(i + prefetchStep))
                foundation::prefetchSharedObject(known->get(), itemStateBytes);
            const quint32 item = results[i].item;
            if (item < knownMedia.size() && knownMedia[item] && isLive(*knownMedia[item])) {
                found[i] = knownMedia[item];
            } else {
                unknown.items.push_back(item);
                unknown.positions.append(qsizetype(i));
            }
        }
    });
    // Joined in share order, with numbers and places appended in step, so entry n of one list
    // still belongs to entry n of the other.
    std::vector<quint32> unknownItems;
    QList<qsizetype> unknownPositions;
    for (const Unknown &unknown : unknownOfShares) {
        unknownItems.insert(unknownItems.end(), unknown.items.cbegin(), unknown.items.cend());
        unknownPositions.append(unknown.positions);
    }
    // Not found: deleted since the index heard of it, and left out as such.
    if (!unknownItems.empty()) {
        const QStringList uuids = m_mediaSearchIndexKeeper
                                      ? m_mediaSearchIndexKeeper->indexedUUIDStrings().value_or(QStringList())
                                      : QStringList();
        const QList<std::shared_ptr<TWManagedConceptualMedium>> found = lookUpMedia(unknownItems, uuids);
        // Puts each late find back at its rank: if places 3 and 7 were unknown, the first entry
        // goes to 3 and the second to 7.
        for (qsizetype i = 0; i < found.size(); ++i)
            media[unknownPositions[i]] = found[i];
    }
    // Has to wait until here, because removing an entry earlier would shift the places noted by
    // the shares.
    media.removeIf([](const std::shared_ptr<TWManagedConceptualMedium> &medium) { return !medium; });
    return media;
}

// Starts reading the index's items ahead of the first search, once per index generation. A call
// for a generation already started returns at once.
void LibraryDocumentSearchHelper::startLookingUpIndexedMedia()
{
    if (!m_mediaSearchIndexKeeper || m_mediaSearchIndexKeeper->indexGeneration() == m_lookedUpIndexGeneration)
        return;
    // Busy: the notification that the build or update finished calls again.
    std::optional<QStringList> uuids = m_mediaSearchIndexKeeper->indexedUUIDStrings();
    if (!uuids)
        return;
    // The list, its generation and the position change together. A timer still running for an
    // earlier index simply carries on from the start of the new list.
    m_lookedUpIndexGeneration = m_mediaSearchIndexKeeper->indexGeneration();
    m_indexedUUIDsToLookUp = std::move(*uuids);
    m_nextIndexedUUIDToLookUp = 0;
    if (!m_indexedMediaLookUpTimer) {
        m_indexedMediaLookUpTimer = std::make_unique<QTimer>();
        connect(m_indexedMediaLookUpTimer.get(), &QTimer::timeout, this, [this] { lookUpNextIndexedMedia(); });
        // An interval of 0 fires on each turn of the event loop, after waiting events have been
        // handled.
        m_indexedMediaLookUpTimer->start(0);
    }
}

// Also true between the arrival of a new index and the start of its look-up, so a caller waiting
// for the end does not take that gap for it.
bool LibraryDocumentSearchHelper::isLookingUpIndexedMedia() const
{
    return m_indexedMediaLookUpTimer || (m_mediaSearchIndexKeeper && m_mediaSearchIndexKeeper->hasIndex() &&
                                         m_mediaSearchIndexKeeper->indexGeneration() != m_lookedUpIndexGeneration);
}

// Handles one slice per timer tick and, when the list is finished, prepares the first popover. An
// index replaced meanwhile ends the run without that preparation.
void LibraryDocumentSearchHelper::lookUpNextIndexedMedia()
{
    // Short slices, so typing and painting go on meanwhile.
    constexpr qint64 sliceNanoseconds = 5'000'000;
    // The time is checked between batches, so a slice can run over by part of one: if a batch
    // takes 3 ms, a second one starts at 3 ms and the slice ends at about 6 ms.
    constexpr qsizetype uuidsPerLookUp = 256;
    forgetKnownMediaOfEarlierIndex();
    QElapsedTimer slice;
    slice.start();
    while (m_nextIndexedUUIDToLookUp < m_indexedUUIDsToLookUp.size() &&
           m_lookedUpIndexGeneration == m_knownMediaIndexGeneration && slice.nsecsElapsed() < sliceNanoseconds) {
        std::vector<quint32> unknownItems;
        // Numbers already known, for example through a search made meanwhile, are passed over and
        // do not count towards the 256. The position moves on even for items that are not found,
        // so this run does not ask for them twice.
        for (; m_nextIndexedUUIDToLookUp < m_indexedUUIDsToLookUp.size() && unknownItems.size() < uuidsPerLookUp;
             ++m_nextIndexedUUIDToLookUp)
            if (const auto item = quint32(m_nextIndexedUUIDToLookUp);
                item >= m_knownMedia.size() || !m_knownMedia[item])
                unknownItems.push_back(item);
        lookUpMedia(unknownItems, m_indexedUUIDsToLookUp);
    }
    // Done, or the index was replaced (its own notification starts over).
    const bool replaced = m_lookedUpIndexGeneration != m_knownMediaIndexGeneration;
    if (m_nextIndexedUUIDToLookUp < m_indexedUUIDsToLookUp.size() && !replaced)
        return;
    // The items of the other places the matches are listed under are read now too, not by the first search.
    if (LibraryDocument *document = libraryDocument(); document && !replaced) {
        TWSearchResultsViewController::readItemsOfSourcesListingMatches(*document, sourceMediaSets());
        // And the first popover and the cells of a popover full of item rows are made, and the glyphs of their text
        // and of the field's are rendered.
        makeNextPopover();
        m_cellViewPool->makeCellsAhead(itemCellsMadeAhead);
        appkit::renderCommonGlyphsAhead(
            {searchField(), m_nextPopover ? m_nextPopover->frameWidget() : nullptr, m_cellViewPool->waitingRoom()});
    }
    m_indexedUUIDsToLookUp.clear();
    // Not deleted from within its own signal.
    m_indexedMediaLookUpTimer->stop();
    // Releasing the pointer leaves the member null at once, so isLookingUpIndexedMedia() no longer
    // counts this run and the next index gets a new timer.
    m_indexedMediaLookUpTimer.release()->deleteLater();
}

bool LibraryDocumentSearchHelper::filterSearchEnabled() const
{
    return foundation::UserDefaults::standard().boolForKey(TWFilterSearchEnabledDefaultsKey);
}

void LibraryDocumentSearchHelper::setFilterSearchEnabled(bool enabled)
{
    if (enabled == filterSearchEnabled())
        return;
    // Stored before the signal goes out, so a receiver that asks filterSearchEnabled() gets the
    // new value.
    foundation::UserDefaults::standard().setBoolForKey(enabled, TWFilterSearchEnabledDefaultsKey);
    emit filterSearchEnabledChanged(enabled);
}

// With no query set it refers to a shared empty one, so callers need no null check. A reference to
// a set query ends when setSearchQuery() replaces it.
const TWMediaSearchQuery &LibraryDocumentSearchHelper::searchQuery() const
{
    static const TWMediaSearchQuery noQuery;
    return m_searchQuery ? *m_searchQuery : noQuery;
}

// Setting an empty query before any other was set is no change and sends no signal.
void LibraryDocumentSearchHelper::setSearchQuery(const TWMediaSearchQuery &query)
{
    if (query == searchQuery())
        return;
    m_searchQuery = std::make_unique<TWMediaSearchQuery>(query);
    emit searchQueryChanged();
}

void LibraryDocumentSearchHelper::toggleFilterSearchResults(QObject *sender)
{
    // Worked out from the stored setting and not from the menu item, since a click on a checkable
    // item has flipped its mark by the time this runs.
    const bool enabled = !filterSearchEnabled();
    if (auto *item = qobject_cast<QAction *>(sender))
        item->setChecked(enabled);
    setFilterSearchEnabled(enabled);
}

appkit::Popover *LibraryDocumentSearchHelper::popover() const
{
    return m_popover;
}

TWSearchResultsViewController *LibraryDocumentSearchHelper::searchResultsViewController() const
{
    return m_searchResultsViewController;
}

QAction *LibraryDocumentSearchHelper::filterShelfMenuItem() const
{
    return m_filterShelfMenuItem;
}

// showPopover() calls this even when the popover is already up; the signal goes out on real
// changes alone.
void LibraryDocumentSearchHelper::setPopoverIsVisible(bool visible)
{
    if (visible == m_popoverIsVisible)
        return;
    m_popoverIsVisible = visible;
    emit popoverIsVisibleChanged(visible);
}

// Until the window is wired the field is found through the window controller's title bar
// accessory, and the result is null if any link of that chain is missing.
TWMediaSearchField *LibraryDocumentSearchHelper::searchField() const
{
    if (m_searchField)
        return m_searchField;
    LibraryDocument *document = libraryDocument();
    TWDocumentWindowController *controller = document ? document->windowController() : nullptr;
    TWTitlebarAccessoryViewController *accessory =
        controller ? controller->outlets().titlebarAccessoryViewController.data() : nullptr;
    return accessory ? qobject_cast<TWMediaSearchField *>(accessory->searchField()) : nullptr;
}

// A set m_libraryWindow marks the wiring as done. Running it twice would connect the signals twice
// and add a second menu item.
void LibraryDocumentSearchHelper::libraryDocumentDidLoadNib()
{
    LibraryDocument *document = libraryDocument();
    TWMediaSearchField *field = searchField();
    if (!document || !field || m_libraryWindow)
        return;
    m_libraryWindow = document->windowForSheet();
    m_searchField = field;
    // The field's text commands come here first.
    field->installEventFilter(this);

    // Every change of the window's focus asks for one check on the next turn of the event loop.
    m_windowConnections.append(connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (!m_libraryWindow)
            return;
        // The signal covers the whole application. Looking at both the old and the new widget
        // catches the focus leaving this window as well as entering it.
        const auto inWindow = [this](QWidget *widget) { return widget && widget->window() == m_libraryWindow; };
        if (inWindow(old) || inWindow(now))
            scheduleFirstResponderCheck();
    }));
    m_windowConnections.append(connect(field, &TWMediaSearchField::searchQueryChanged, this, [this] {
        if (!m_searchField)
            return;
        // A copy, so both steps below work with the same query whatever the receivers of the first
        // one do to the field.
        const TWMediaSearchQuery query = m_searchField->searchQuery();
        // The shelf filters by the same query in filter mode.
        setSearchQuery(query);
        updateForSearchQuery(query);
    }));
    // A sheet beginning on this window hides the popover; sheets of other windows are not heard
    // of.
    m_sheetObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        appkit::WindowWillBeginSheetNotification, m_libraryWindow.data(),
        [guard = QPointer<LibraryDocumentSearchHelper>(this)](const foundation::Notification &) {
            if (guard)
                guard->hidePopover();
        });
    // Full-screen changes move the window's contents.
    m_libraryWindow->installEventFilter(this);

    m_filterShelfMenuItem = new QAction(foundation::localizedString(QStringLiteral("Filter shelf")), field);
    m_filterShelfMenuItem->setCheckable(true);
    m_filterShelfMenuItem->setChecked(filterSearchEnabled());
    // The two connections do not chase each other: `triggered` comes from a user's choice, while
    // setChecked() does not send it.
    connect(m_filterShelfMenuItem, &QAction::triggered, this, [this] { toggleFilterSearchResults(m_filterShelfMenuItem); });
    connect(this, &LibraryDocumentSearchHelper::filterSearchEnabledChanged, m_filterShelfMenuItem, &QAction::setChecked);
    QMenu *menuTemplate = field->searchMenuTemplate();
    const QList<QAction *> items = menuTemplate->actions();
    // Goes in front of the first entry; a null position, used for an empty menu, appends it.
    menuTemplate->insertAction(items.isEmpty() ? nullptr : items.first(), m_filterShelfMenuItem);
}

// Several focus changes within one turn lead to a single check. Waiting for the next turn means
// that the place where the focus ended up is judged, not a stop on the way.
void LibraryDocumentSearchHelper::scheduleFirstResponderCheck()
{
    if (m_hasScheduledFirstResponderCheck)
        return;
    m_hasScheduledFirstResponderCheck = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the check runs, because the check itself can move the focus and must be
        // able to ask for another one.
        m_hasScheduledFirstResponderCheck = false;
        if (auto *window = qobject_cast<TWLibraryWindow *>(m_libraryWindow.data()))
            libraryWindowDidChangeFirstResponder(window->firstResponder());
    });
}

// Walks up the parents starting with the object itself, so an object counts as contained in
// itself. A null on either side gives false.
bool LibraryDocumentSearchHelper::isResponderContainedByResponder(const QObject *responder, const QObject *container)
{
    if (!responder || !container)
        return false;
    for (const QObject *object = responder; object; object = object->parent())
        if (object == container)
            return true;
    return false;
}

// Focus in the field or inside the popover keeps the search going and brings the popover up to
// date; anywhere else hides it.
void LibraryDocumentSearchHelper::libraryWindowDidChangeFirstResponder(QObject *responder)
{
    TWMediaSearchField *field = searchField();
    QWidget *popoverFrame = m_popover && m_popover->isShown() ? m_popover->frameWidget() : nullptr;
    // The popover itself taking the focus hands it back to the field.
    if (responder && popoverFrame && responder == popoverFrame && field) {
        // If the field takes the focus nothing more is done here, since that change brings a check
        // of its own.
        if (auto *window = qobject_cast<TWLibraryWindow *>(m_libraryWindow.data());
            window && window->makeFirstResponder(field))
            return;
    }
    if (field && (isResponderContainedByResponder(responder, field) ||
                  isResponderContainedByResponder(responder, popoverFrame))) {
        updateForSearchQuery(field->searchQuery());
        return;
    }
    hidePopover();
}

// Chooses what the popover shows: results when the query has a word for at least one key, the
// informative text when that was asked for and there are no words, and otherwise no popover.
void LibraryDocumentSearchHelper::updateForSearchQuery(const TWMediaSearchQuery &query)
{
    // The same query again is skipped, except in filter mode, where it is run anew.
    if (m_lastSearchQuery && query == *m_lastSearchQuery && !filterSearchEnabled())
        return;
    const bool hasWords = std::any_of(query.searchWordsByMediumKey().cbegin(), query.searchWordsByMediumKey().cend(),
                                      [](const QStringList &words) { return !words.isEmpty(); });
    m_lastSearchQuery = hasWords ? std::make_unique<TWMediaSearchQuery>(query) : nullptr;
    if (m_lastSearchQuery) {
        // The index is asked on a thread of its own meanwhile; its answer is taken once the popover shows that the
        // search runs.
        std::optional<TWMediaSearchIndexKeeper::RankingAhead> ranking;
        // Must come before the popover is shown, so that the index works while the window does.
        // Without a keeper `ranking` stays empty.
        if (m_mediaSearchIndexKeeper)
            ranking = m_mediaSearchIndexKeeper->rankedItemsForMediaSearchQueryAhead(*m_lastSearchQuery);
        showPopover();
        if (!m_searchResultsViewController)
            return;
        m_searchResultsViewController->setDisplayInformativeText(false);
        m_searchResultsViewController->setMediaSearchQuery(query);
        // Painted at once instead of with the next events, because taking the answer below may
        // hold this thread until the ranking is done.
        if (m_popover && m_popover->frameWidget())
            m_popover->frameWidget()->repaint();
        // Without a keeper this passes an empty list, which ends the search with no matches;
        // std::nullopt would leave it shown as running.
        showLocalResults(ranking ? ranking->answer() : std::vector<TWMediaSearchIndex::RankedItem>());
    } else if (m_displayInformativeTextUntilPopoverCloses) {
        showPopover();
        if (m_searchResultsViewController)
            m_searchResultsViewController->setDisplayInformativeText(true);
    } else {
        hidePopover();
    }
}

void LibraryDocumentSearchHelper::_updateResults()
{
    if (!m_lastSearchQuery || !m_searchResultsViewController)
        return;
    showLocalResults(m_mediaSearchIndexKeeper
                         ? m_mediaSearchIndexKeeper->rankedItemsForMediaSearchQuery(*m_lastSearchQuery)
                         : std::vector<TWMediaSearchIndex::RankedItem>());
}

// Receives both the immediate answer to a query and the later one after an index update. With
// std::nullopt it changes nothing and relies on the index's notification to come back.
void LibraryDocumentSearchHelper::showLocalResults(
    const std::optional<std::vector<TWMediaSearchIndex::RankedItem>> &ranked)
{
    // None while the index is being built: the popover keeps showing that the search runs.
    if (!ranked || !m_searchResultsViewController)
        return;
    const QList<std::shared_ptr<TWManagedConceptualMedium>> media = mediaOfResults(*ranked);
    m_searchResultsViewController->finishLocalMediaSearch(media);
}

void LibraryDocumentSearchHelper::showPopover()
{
    TWMediaSearchField *field = searchField();
    LibraryDocument *document = libraryDocument();
    if (!field || !document)
        return;
    // Takes over the pair made ahead, or has it made now if a search comes before the preparation.
    // The next pair is made after this one has closed.
    if (!m_popover) {
        makeNextPopover();
        m_popover = std::exchange(m_nextPopover, nullptr);
        m_searchResultsViewController = std::exchange(m_nextSearchResultsViewController, nullptr);
    }
    // Under the left 70% of the field.
    const QRect anchor(0, 0, qRound(field->width() * 0.7), field->height());
    // Also called while the popover is up, to place it anew against the field. A field 300 wide
    // gives an anchor 210 wide.
    m_popover->show(anchor, field, Qt::BottomEdge);
    setPopoverIsVisible(true);
}

// Builds a popover and its controller without showing them. Both are set or neither is, and an
// existing pair is kept.
void LibraryDocumentSearchHelper::makeNextPopover()
{
    TWMediaSearchField *field = searchField();
    LibraryDocument *document = libraryDocument();
    if (m_nextPopover || !field || !document)
        return;
    auto *controller = new TWSearchResultsViewController(document);
    // Set from the start, so a popover opened before the index can answer shows a running search
    // until finishLocalMediaSearch() is called.
    controller->setLocalMediaSearchInProgress(true);
    auto *popover = new appkit::Popover(this);
    popover->setBehavior(appkit::Popover::Behavior::ApplicationDefined);
    popover->setAnimates(false);
    TWPopoverContentView *view = controller->view();
    popover->setContentWidget(view);
    popover->setContentSize(view->size());
    view->setContainingPopover(popover);
    const QPointer<LibraryDocumentSearchHelper> guard(this);
    view->setArrowKeyHandler([guard](QKeyEvent *, char16_t character) {
        // Up from the top of the results goes back to the field; other arrows stop here.
        if (character != TWPopoverContentView::UpArrowFunctionKey || !guard || !guard->m_popover)
            return;
        TWMediaSearchField *field = guard->searchField();
        auto *window = field ? qobject_cast<TWLibraryWindow *>(field->window()) : nullptr;
        // The focus moves only if it is inside the popover now and the field can take it.
        if (window && isResponderContainedByResponder(window->firstResponder(), guard->m_popover->frameWidget()) &&
            field->focusPolicy() != Qt::NoFocus)
            window->makeFirstResponder(field);
    });
    connect(popover, &appkit::Popover::didClose, this, [this] { popoverDidClose(); });
    popover->prepareToShowFrom(field);
    m_nextPopover = popover;
    m_nextSearchResultsViewController = controller;
}

void LibraryDocumentSearchHelper::hidePopover()
{
    // Closing leads through didClose to popoverDidClose(), which sets m_popover to null, so the
    // popover must not be used after this call.
    if (m_popover)
        m_popover->close();
    TWMediaSearchField *field = searchField();
    if (!field)
        return;
    // The user is still typing: the query stays.
    if (auto *window = qobject_cast<TWLibraryWindow *>(m_libraryWindow.data());
        window && isResponderContainedByResponder(window->firstResponder(), field))
        return;
    // The shelf keeps filtering by the query.
    if (filterSearchEnabled())
        return;
    // If clearing reports a changed query, this method is reached again, finds the field empty and
    // stops there.
    if (!field->text().isEmpty())
        field->clearSearchQuery();
}

// Returns the helper to its state before the search: controller and popover go, the remembered
// query is dropped, a new pair is scheduled and the store's results are deleted from the library.
// Without a context the last step is left out.
void LibraryDocumentSearchHelper::popoverDidClose()
{
    // Any page fetch still running is cancelled with its controller, so it brings no results into the library
    // after they were cleared away.
    if (m_searchResultsViewController) {
        m_searchResultsViewController->setFetchDisambiguationsOperation(nullptr);
        // The cells have to be released while the controller still exists.
        m_searchResultsViewController->releaseCellViews();
        m_searchResultsViewController->deleteLater();
    }
    m_searchResultsViewController = nullptr;
    // Deferred, because this usually runs inside the popover's own didClose signal.
    if (m_popover)
        m_popover->deleteLater();
    m_popover = nullptr;
    m_displayInformativeTextUntilPopoverCloses = false;
    // The next search shows the popover again, even for the words it showed last; its new popover is made meanwhile.
    m_lastSearchQuery.reset();
    setPopoverIsVisible(false);
    // On the next turn, so that closing is finished first; if a pair was made in the meantime the
    // call does nothing.
    QTimer::singleShot(0, this, [this] { makeNextPopover(); });

    LibraryDocument *document = libraryDocument();
    TWLibraryManagedObjectContext *context = document ? document->libraryManagedObjectContext() : nullptr;
    if (!context)
        return;
    coredata::FetchRequest request(TWManagedSearchResultFromStore::classObject().entityName());
    // The objects are fetched just to be deleted, so their values need not be loaded. A failed
    // fetch is treated as finding none.
    request.setIncludesPropertyValues(false);
    foundation::Error error;
    for (const auto &result : context->executeFetchRequest(request, &error))
        context->deleteObject(result);
}

// True means that the popover has used the key and the field must not see it. With no popover
// visible every command is left to the field.
bool LibraryDocumentSearchHelper::doCommandBySelector(const QByteArray &command, QKeyEvent *event)
{
    if (!m_popoverIsVisible || !m_searchResultsViewController)
        return false;
    if (command == "moveDown:" || command == "moveUp:") {
        if (auto *table = qobject_cast<TWSearchResultsTableView *>(
                m_searchResultsViewController->responderForSearchFieldKeyEvents()))
            table->keyDown(event);
        // Up and Down count as used even if no table took them, so they do not move the cursor in
        // the field while results are shown.
        return true;
    }
    if (command == "insertNewline:") {
        m_searchResultsViewController->acceptSelectedRows();
        return true;
    }
    return false;
}

// The text appears only as long as the field holds no words, as updateForSearchQuery() prefers
// results. The flag lasts until the popover closes.
void LibraryDocumentSearchHelper::activateSearchDisplayingInformativeText()
{
    m_displayInformativeTextUntilPopoverCloses = true;
    auto *window = qobject_cast<TWLibraryWindow *>(m_libraryWindow.data());
    if (TWMediaSearchField *field = searchField(); window && field)
        window->makeFirstResponder(field);
    // The focus check shows the popover; when the field had the focus already there is no change to hear of.
    scheduleFirstResponderCheck();
}

void LibraryDocumentSearchHelper::activateSearchWithValue(const QString &value, const QString &mediumKey)
{
    if (value.isEmpty())
        return;
    // Built on an empty string and not on the field's text, so the new search does not add to the
    // one before.
    const QString searchString = TWMediaSearchQuery::searchStringByReplacingValue(value, mediumKey, QString());
    TWMediaSearchField *field = searchField();
    // The field should have the focus before the query is set: a focus check that finds it
    // elsewhere would hide the popover and, outside filter mode, clear the query.
    if (auto *window = qobject_cast<TWLibraryWindow *>(m_libraryWindow.data()); window && field)
        window->makeFirstResponder(field);
    setSearchFieldQuery(TWMediaSearchQuery(searchString));
}

// Going through the field lets its change signal update both the stored query and the popover.
// Without a field just the stored query changes.
void LibraryDocumentSearchHelper::setSearchFieldQuery(const TWMediaSearchQuery &query)
{
    if (TWMediaSearchField *field = searchField())
        field->setSearchQuery(query);
    else
        setSearchQuery(query);
}

bool LibraryDocumentSearchHelper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_searchField && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Modifier keys are not looked at, so Shift with Down is also taken as moving down. Other
        // keys give no command and go on to the field.
        const QByteArray command = key->key() == Qt::Key_Down                               ? "moveDown:"
                                   : key->key() == Qt::Key_Up                                 ? "moveUp:"
                                   : key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ? "insertNewline:"
                                                                                               : QByteArray();
        if (!command.isEmpty() && doCommandBySelector(command, key))
            return true;
    } else if (watched == m_libraryWindow && event->type() == QEvent::WindowStateChange) {
        const auto *change = static_cast<QWindowStateChangeEvent *>(event);
        // This event also comes for minimizing and maximizing, so the old and new states are
        // compared to pick out full-screen changes.
        const bool wasFullScreen = change->oldState().testFlag(Qt::WindowFullScreen);
        const bool isFullScreen = m_libraryWindow->isFullScreen();
        if (wasFullScreen != isFullScreen) {
            // Leaving full screen with the focus in the field hands it to the shown source.
            auto *window = qobject_cast<TWLibraryWindow *>(m_libraryWindow.data());
            LibraryDocument *document = libraryDocument();
            if (!isFullScreen && window && document && document->displayedSource() &&
                isResponderContainedByResponder(window->firstResponder(), searchField()))
                window->makeFirstResponder(document->displayedSource()->defaultFirstResponder());
            // Showing it again moves it to the field's new place.
            if (m_popover && m_popover->isShown())
                showPopover();
        }
    }
    return LibraryDocumentHelper::eventFilter(watched, event);
}
