/*
 * Keeps a shelf's media filtered, sorted and selected through one array controller, and derives
 * the status text, the sort titles and the index strip labels from it and the shelf's sort. A
 * media type predicate and a search predicate are joined into the controller's filter, while the
 * shelf's sort followed by the standard descriptors becomes its order.
 * loadShelfMediaArrayController has to run before awakeFromNib, which uses the controller without
 * testing it. Saves, undo, redo and new currency rates lead to a rearrangement, which is put off
 * while the user edits the table.
 */
#include "TWShelfSourceViewController.h"

#include "ArrayController.h"
#include "BKCurrency.h"
#include "FetchRequest.h"
#include "KeyValueCoding.h"
#include "LibraryDocument.h"
#include "LibraryDocumentSearchHelper.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "ObservationToken.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWCustomFieldDescription.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedShelf.h"
#include "TWManagedSort.h"
#include "TWMediaSearchQuery.h"
#include "TWMediumKeyPathHolder.h"
#include "TWSceneKitBookshelfScene.h"
#include "Timer.h"
#include "UndoManager.h"

#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QWidget>

namespace {

const QString arrangedObjectsKey = QStringLiteral("arrangedObjects");

bool samePredicate(const foundation::PredicatePtr &a, const foundation::PredicatePtr &b)
{
    // The pointer test settles the same object and two nulls; if just one side is null the result
    // is false, and nothing null is dereferenced.
    return a == b || (a && b && *a == *b);
}

// Compared without regard to case, diacritics or width, as labels of an index strip are read.
QString foldedCharacter(QChar character)
{
    // Compatibility decomposition splits "É" into "E" and a combining mark, and turns a full-width
    // letter into the plain one. With the marks dropped and the case folded, "É" becomes "e".
    QString folded = QString(character).normalized(QString::NormalizationForm_KD);
    folded.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
    return folded.toCaseFolded();
}

// The length of the prefix of `a` that `b` shares.
qsizetype commonPrefixLength(const QString &a, const QString &b)
{
    qsizetype length = 0;
    // Characters are folded one at a time, so the result counts characters of the unfolded strings
    // and can be passed to left() on them. "Éa" and "eb" share a length of 1.
    while (length < a.size() && length < b.size() && foldedCharacter(a.at(length)) == foldedCharacter(b.at(length)))
        ++length;
    return length;
}

// The first two characters, cut before punctuation or white space, but at least one.
QString shortForm(const QString &string)
{
    // The scan starts at index 1, so a leading mark is kept: "Abc" gives "Ab", "O'Neil" gives "O"
    // and "(A)" gives "(A". An empty string stays empty.
    qsizetype length = std::min<qsizetype>(2, string.size());
    for (qsizetype index = 1; index < length; ++index) {
        const QChar character = string.at(index);
        if (character.isPunct() || character.isSpace()) {
            length = index;
            break;
        }
    }
    return string.left(length);
}

QString sortingLabel(const TWMediaList &media, qsizetype index, const QString &keyPath)
{
    // A medium of another class yields an empty label. The index is not checked here, so callers
    // pass one inside the list.
    const auto *medium = dynamic_cast<const TWManagedPhysicalMedium *>(media.at(index).get());
    return medium ? medium->sortingLabelStringForKeyPath(keyPath) : QString();
}

} // namespace

// --- The visible controller -----------------------------------------------------------------------------------------

void TWShelfSourceViewController::loadShelfMediaArrayController()
{
    // A second call returns here while a controller exists; otherwise the observers below would be
    // appended twice.
    if (m_shelfMediaArrayController)
        return;
    m_shelfMediaArrayController = std::make_unique<appkit::ArrayController>();
    appkit::ArrayController *controller = m_shelfMediaArrayController.get();
    if (LibraryDocument *document = libraryDocument()) {
        controller->setUndoManager(document->undoManager());
        // Rows show their items' changes (an edit, undo, the details window) as the context reports them.
        controller->setManagedObjectContext(document->sharedLibraryManagedObjectContext());
    }
    controller->setColumnKeyPaths(
        {QStringLiteral("title"), QStringLiteral("creatorsCompositeString"), QStringLiteral("type")});
    controller->setColumnTitles({foundation::localizedString(QStringLiteral("Title")),
                                 foundation::localizedString(QStringLiteral("Creators")),
                                 foundation::localizedString(QStringLiteral("Kind"))});
    // Filter and sort first, so the items are arranged once.
    controller->setSortDescriptors(mediaSortDescriptors());
    // Reads the controller through the member, so it does its work only once the member has been
    // set above.
    calculateArrayControllerFilterPredicateBasedOnMediaTypeAndSearchByFilter();
    controller->setContent(valuesOfMedia(m_media));
    m_shelfMediaArrangedSinceLoad = true;
    // Passes the controller's selection on as a key of this object. With the Prior option the
    // block runs before and after each change, which gives the matching will and did calls.
    m_whyNoMediaViewObservers.append(controller->observe(
        QStringLiteral("selectionIndexes"), foundation::KeyValueObservingOption::Prior,
        [this](const foundation::KeyValueChange &change) {
            if (change.isPrior)
                willChangeValueForKey(QStringLiteral("shelfMediaSelectionIndexes"));
            else
                didChangeValueForKey(QStringLiteral("shelfMediaSelectionIndexes"));
        }));
    // The shelf's sort is bound: a change of it (an edit, undo) re-sorts the list.
    m_whyNoMediaViewObservers.append(observe(QStringLiteral("mediaSortDescriptors"), {}, [this](const auto &) {
        // The comparison spares a second sort when the controller already has these descriptors.
        if (m_shelfMediaArrayController &&
            m_shelfMediaArrayController->sortDescriptors() != mediaSortDescriptors())
            m_shelfMediaArrayController->setSortDescriptors(mediaSortDescriptors());
    }));
}

void TWShelfSourceViewController::awakeFromNib()
{
    // The search filter in force is applied before the observer below is added, so its initial
    // call already counts the filtered list.
    observeFilterSearch();
    // The Initial option runs the block once on registration, which fills in the status text
    // without waiting for a first change. The status is brought up to date before observers of
    // shelfMediaArrangedObjects are told.
    m_arrangedObjectsObserver = m_shelfMediaArrayController->observe(
        arrangedObjectsKey, foundation::KeyValueObservingOption::Initial, [this](const foundation::KeyValueChange &) {
            updateStatusLabelString();
            willChangeValueForKey(QStringLiteral("shelfMediaArrangedObjects"));
            didChangeValueForKey(QStringLiteral("shelfMediaArrangedObjects"));
        });
    if (LibraryDocument *document = libraryDocument()) {
        // The notification centre is shared and may call the block after this object has gone; the
        // guarded pointer is then null and nothing happens.
        const QPointer<TWShelfSourceViewController> self(this);
        m_customAttributesObserver = foundation::NotificationCenter::defaultCenter().addObserver(
            LibraryDocument::TWCustomAttributesDidChangeNotification, document,
            [self](const foundation::Notification &) {
                if (self)
                    self->updateCurrentSortDescriptors();
            });
    }
}

QList<int> TWShelfSourceViewController::shelfMediaSelectionIndexes() const
{
    return m_shelfMediaArrayController ? m_shelfMediaArrayController->selectionIndexes() : QList<int>();
}

void TWShelfSourceViewController::setShelfMediaSelectionIndexes(const QList<int> &indexes)
{
    // Announces nothing itself: observers of shelfMediaSelectionIndexes hear of the change through
    // the observation set up in loadShelfMediaArrayController.
    if (m_shelfMediaArrayController)
        m_shelfMediaArrayController->setSelectionIndexes(indexes);
}

TWMediaList TWShelfSourceViewController::selectedMedia() const
{
    return m_shelfMediaArrayController ? mediaInValues(m_shelfMediaArrayController->selectedObjects()) : TWMediaList();
}

void TWShelfSourceViewController::setSelectedMedia(const TWMediaList &media)
{
    // Selects by object and not by index, so a selection taken before a re-sort can be restored
    // after it.
    if (m_shelfMediaArrayController)
        m_shelfMediaArrayController->setSelectedObjects(valuesOfMedia(media));
}

// --- Filtering ------------------------------------------------------------------------------------------------------

void TWShelfSourceViewController::setFilterMediaType(const QString &mediaType)
{
    // The base class takes the new type first, because the calculation that follows reads it back
    // through filterMediaType().
    TWSourceViewController::setFilterMediaType(mediaType);
    calculateArrayControllerFilterPredicateBasedOnMediaTypeAndSearchByFilter();
}

void TWShelfSourceViewController::calculateArrayControllerFilterPredicateBasedOnMediaTypeAndSearchByFilter()
{
    if (!m_shelfMediaArrayController)
        return;
    QList<foundation::PredicatePtr> parts;
    if (auto typePredicate = filterPredicateForMediaType(filterMediaType()))
        parts.append(typePredicate);
    if (m_searchByFilterPredicate)
        parts.append(m_searchByFilterPredicate);
    // No part gives a null predicate, one part is used as it is, and two are joined so that an
    // item must pass both the type and the search.
    const foundation::PredicatePtr combined =
        parts.isEmpty()      ? nullptr
        : parts.size() == 1 ? parts.constFirst()
                            : foundation::Predicate::andPredicateWithSubpredicates(parts);
    // Repeated notifications with the same filter cost nothing.
    if (samePredicate(m_shelfMediaArrayController->filterPredicate(), combined))
        return;
    m_shelfMediaArrayController->setFilterPredicate(combined);
    // A new filter moves rows, so what is still selected is brought back into view.
    scrollMediaAtIndexesToVisible(shelfMediaSelectionIndexes());
}

void TWShelfSourceViewController::setSearchByFilterPredicate(const foundation::PredicatePtr &predicate)
{
    // Null takes the search part out of the combined filter and leaves the media type part in
    // force.
    m_searchByFilterPredicate = predicate;
    calculateArrayControllerFilterPredicateBasedOnMediaTypeAndSearchByFilter();
}

void TWShelfSourceViewController::observeFilterSearch()
{
    LibraryDocument *document = libraryDocument();
    LibraryDocumentSearchHelper *helper = document ? document->searchHelper() : nullptr;
    if (!helper)
        return;
    const auto queryDidChange = [this, document, helper] {
        const TWMediaSearchQuery &query = helper->searchQuery();
        // An empty search string filters nothing instead of matching against it. The test of
        // mediumKeys() also protects the dereference in the next statement, so it has to stay part
        // of this condition.
        const bool filtering = helper->filterSearchEnabled() && !query.searchString().isEmpty() && document->mediumKeys();
        setSearchByFilterPredicate(filtering ? query.filterPredicateWithLibraryDocument(*document->mediumKeys())
                                             : nullptr);
    };
    const auto filterSearchEnabledDidChange = [this, helper, queryDidChange](bool enabled) {
        // Dropped first in both cases: enabling twice must not leave two connections, and while
        // the filter search is off, changes of the query must not bring a filter back.
        disconnect(m_filterSearchObserver);
        if (enabled) {
            m_filterSearchObserver =
                connect(helper, &LibraryDocumentSearchHelper::searchQueryChanged, this, queryDidChange);
            // The query may have been entered before the filter search was switched on, so it is
            // applied at once and not at its next change.
            queryDidChange();
        } else {
            setSearchByFilterPredicate(nullptr);
        }
    };
    m_filterSearchEnabledObserver = connect(helper, &LibraryDocumentSearchHelper::filterSearchEnabledChanged, this,
                                            filterSearchEnabledDidChange);
    // The signal reports later changes only, so the present state is put through the same path by
    // hand.
    filterSearchEnabledDidChange(helper->filterSearchEnabled());
}

void TWShelfSourceViewController::updateStatusLabelString()
{
    // Needs the controller; it is called from the observer that awakeFromNib puts on that same
    // controller.
    const QVariantList &arranged = m_shelfMediaArrayController->arrangedObjects();
    QString status;
    if (arranged.isEmpty()) {
        status = foundation::localizedString(QStringLiteral("No items, sorted"));
    } else {
        const QString kinds = TWManagedPhysicalMedium::localizedPluralNamesForMediaTypesRepresentedInMedia(arranged, 3);
        // Twelve items whose kinds read "Books" give "12 Books,". Both this text and the one for
        // an empty list break off so that a sort title such as "by Title" can follow.
        status = foundation::stringWithFormat(foundation::localizedString(QStringLiteral("%lu %@,")),
                                              {QVariant::fromValue(quint64(arranged.size())), kinds});
    }
    changeValueIfDifferent(QStringLiteral("statusLabelString"), m_statusLabelString, status);
}

// --- Sorting --------------------------------------------------------------------------------------------------------

QList<foundation::SortDescriptor> TWShelfSourceViewController::mediaSortDescriptorsWithoutDefaultSortDescriptors() const
{
    const auto shelf = shelfManagedObject();
    return shelf ? shelf->mediaSortDescriptorsWithoutDefaultSortDescriptors()
                 : TWManagedShelf::initialMediaSortDescriptorsWithoutDefaultSortDescriptors();
}

void TWShelfSourceViewController::setMediaSortDescriptorsWithoutDefaultSortDescriptors(
    const QList<foundation::SortDescriptor> &descriptors)
{
    if (const auto shelf = shelfManagedObject())
        shelf->setMediaSortDescriptorsWithoutDefaultSortDescriptors(descriptors);
}

QList<foundation::SortDescriptor> TWShelfSourceViewController::mediaSortDescriptors() const
{
    // The order matters: the standard descriptors come last and decide only between items that the
    // shelf's own sort leaves equal. With an empty shelf sort they alone set the order.
    return mediaSortDescriptorsWithoutDefaultSortDescriptors() +
           TWManagedPhysicalMedium::classObject().standardSortDescriptors();
}

void TWShelfSourceViewController::useSortDescriptors(const QList<foundation::SortDescriptor> &descriptors)
{
    // While this copy is set, the sort titles are made from it and not from the shelf's sort. An
    // empty list counts as no copy, so choosing an empty sort leaves the titles on the shelf's
    // present sort until that changes.
    changeValueForKey(QStringLiteral("ephemeralFlashyUserInterfacePreventingSortDescriptors"),
                      [&] { m_ephemeralSortDescriptors = descriptors; });
    // The button shows the new sort before the re-sort, which may take a moment.
    if (QWidget *baseboard = baseboardView())
        baseboard->repaint();
    setMediaSortDescriptorsWithoutDefaultSortDescriptors(descriptors);
    // Cleared only after the shelf has the new sort; cleared earlier, the title would fall back to
    // the old sort for a moment.
    changeValueForKey(QStringLiteral("ephemeralFlashyUserInterfacePreventingSortDescriptors"),
                      [&] { m_ephemeralSortDescriptors.clear(); });
}

QString TWShelfSourceViewController::titleForSortDescriptors(const QList<foundation::SortDescriptor> &descriptors) const
{
    return TWManagedSort::localizedTitleForSortDescriptors(descriptors, filterMediaType(), libraryDocument());
}

QString TWShelfSourceViewController::sortsTitle() const
{
    return titleForSortDescriptors(m_ephemeralSortDescriptors.isEmpty()
                                       ? mediaSortDescriptorsWithoutDefaultSortDescriptors()
                                       : m_ephemeralSortDescriptors);
}

QString TWShelfSourceViewController::titleForSortsButton() const
{
    // The sort's title names an empty sort "unsorted" too; the button then reads so, not "by unsorted".
    const bool unsorted = (m_ephemeralSortDescriptors.isEmpty() ? mediaSortDescriptorsWithoutDefaultSortDescriptors()
                                                                : m_ephemeralSortDescriptors)
                              .isEmpty();
    const QString title = sortsTitle();
    return unsorted || title.isEmpty() ? foundation::localizedString(QStringLiteral("unsorted"))
                                       : foundation::localizedString(QStringLiteral("by ")) + title;
}

QList<foundation::SortDescriptor> TWShelfSourceViewController::sortsSortDescriptors()
{
    return {foundation::SortDescriptor(QStringLiteral("title"), true)};
}

QList<foundation::SortDescriptor>
TWShelfSourceViewController::updatedSortDescriptors(const QList<foundation::SortDescriptor> &descriptors) const
{
    // Without a document the dictionary is empty, and every descriptor on a custom field is
    // dropped.
    LibraryDocument *document = libraryDocument();
    const LibraryDocument::CustomAttributesDictionary customFields =
        document ? document->customAttributesDictionary() : LibraryDocument::CustomAttributesDictionary();
    QList<foundation::SortDescriptor> kept;
    for (const foundation::SortDescriptor &descriptor : descriptors) {
        const QString key = descriptor.key();
        // A descriptor may name a sorting variant of a key path, so both forms are tested for a
        // custom field, while the dictionary is asked for the plain one.
        const QString unsortedKey = TW::keyPathFromKeyPathForSorting(key);
        const bool onCustomField =
            TWCustomFieldDescription::keyIsCustomField(key) || TWCustomFieldDescription::keyIsCustomField(unsortedKey);
        // Built-in fields pass unasked and the order of the rest is kept: a sort by title and then
        // by a removed custom field becomes a sort by title.
        if (!onCustomField || customFields.value(unsortedKey))
            kept.append(descriptor);
    }
    return kept;
}

void TWShelfSourceViewController::updateCurrentSortDescriptors()
{
    const QList<foundation::SortDescriptor> current = mediaSortDescriptorsWithoutDefaultSortDescriptors();
    const QList<foundation::SortDescriptor> updated = updatedSortDescriptors(current);
    // Returning here keeps an empty step off the undo stack when no descriptor was dropped.
    if (updated == current)
        return;
    // Undo gives the shelf its sort back along with the custom field.
    if (foundation::UndoManager *undo = undoManager()) {
        const QPointer<TWShelfSourceViewController> self(this);
        // The block captures the old list by value and goes straight to the setter, so undo
        // restores the sort without passing it through updatedSortDescriptors again.
        undo->registerUndoWithTarget(this, [self, current] {
            if (self)
                self->setMediaSortDescriptorsWithoutDefaultSortDescriptors(current);
        });
    }
    setMediaSortDescriptorsWithoutDefaultSortDescriptors(updated);
}

void TWShelfSourceViewController::sanitizeSavedSortsAfterCustomAttributesChangeWithUndo(bool undo)
{
    LibraryDocument *document = libraryDocument();
    coredata::ManagedObjectContext *context = managedObjectContext();
    if (!document || !context)
        return;
    coredata::FetchRequest request(TWManagedSort::classObject().entityName());
    request.setSortDescriptors(sortsSortDescriptors());
    foundation::Error error;
    for (const auto &object : context->executeFetchRequest(request, &error)) {
        const auto sort = std::dynamic_pointer_cast<TWManagedSort>(object);
        if (!sort)
            continue;
        const QList<foundation::SortDescriptor> current = sort->sortDescriptors();
        const QList<foundation::SortDescriptor> updated = updatedSortDescriptors(current);
        // Saved sorts that use no removed field are left untouched, so they are neither marked as
        // changed nor given an undo step.
        if (updated == current)
            continue;
        if (!updated.isEmpty()) {
            sort->setValue(QVariant::fromValue(updated), QStringLiteral("sortDescriptors"), undo);
            continue;
        }
        // A sort with nothing left to sort by goes; undo puts it back as it was.
        if (undo) {
            // The attributes are copied before the object is deleted, since undo inserts a new
            // object built from them.
            const QVariantMap attributes = sort->attributeDictionary();
            const QPointer<LibraryDocument> target(document);
            document->undoManager()->registerUndoWithTarget(document, [target, attributes] {
                if (target)
                    TWManagedSort::classObject().insertManagedObjectWithAttributeDictionary(attributes, target.data(), true);
            });
        }
        context->deleteObject(sort);
    }
}

// --- Rearranging ----------------------------------------------------------------------------------------------------

void TWShelfSourceViewController::installRearrangeObservers()
{
    // Installing again replaces the earlier observers; otherwise one save would rearrange the list
    // several times.
    removeRearrangeObservers();
    LibraryDocument *document = libraryDocument();
    if (!document)
        return;
    auto &center = foundation::NotificationCenter::defaultCenter();
    const QPointer<TWShelfSourceViewController> self(this);
    const auto rearrange = [self](const foundation::Notification &) {
        if (self)
            self->rearrangeWhenNotEditingTable();
    };
    // The save is watched on the library's context and undo and redo on this document's manager,
    // so other documents do not disturb this list. Currency rates belong to no document, so that
    // observer names no sender.
    m_rearrangeNotificationObservers = {
        center.addObserver(coredata::ManagedObjectContextDidSaveNotification, document->libraryManagedObjectContext(),
                           rearrange),
        center.addObserver(foundation::UndoManagerDidUndoChangeNotification, document->undoManager(), rearrange),
        center.addObserver(foundation::UndoManagerDidRedoChangeNotification, document->undoManager(), rearrange),
        center.addObserver(BK::BKCurrencyConversionRatesDidChangeNotification, nullptr, rearrange)};
}

void TWShelfSourceViewController::removeRearrangeObservers()
{
    auto &center = foundation::NotificationCenter::defaultCenter();
    for (quint64 observer : std::as_const(m_rearrangeNotificationObservers))
        center.removeObserver(observer);
    // The identifiers are forgotten once removed, so a second call has nothing to remove.
    m_rearrangeNotificationObservers.clear();
}

void TWShelfSourceViewController::invalidateRearrangeTimer()
{
    // The timer is stopped before it is released, so an attempt still pending cannot fire later.
    if (m_rearrangeObjectsAfterDoneEditingTimer)
        m_rearrangeObjectsAfterDoneEditingTimer->invalidate();
    m_rearrangeObjectsAfterDoneEditingTimer.reset();
}

void TWShelfSourceViewController::rearrangeWhenNotEditingTable()
{
    // A pending attempt is cancelled first, so a run of notifications leaves one timer at most.
    invalidateRearrangeTimer();
    if (!isUserEditingTableView()) {
        rearrangeShelfMediaPreservingSelectionAndScrollVisibility();
        return;
    }
    // Never re-sorted under the user's cursor: tried again until the edit has ended.
    const QPointer<TWShelfSourceViewController> self(this);
    // The timer fires once and calls this method again, which starts the next one if the edit
    // still goes on. The chain ends with the first call that finds the table free.
    m_rearrangeObjectsAfterDoneEditingTimer = foundation::Timer::scheduledTimer(
        std::chrono::milliseconds(rearrangeAfterDoneEditingInterval), false, [self] {
            if (self)
                self->rearrangeWhenNotEditingTable();
        });
}

bool TWShelfSourceViewController::isSelectedMediumVisible() const
{
    const QList<int> selection = shelfMediaSelectionIndexes();
    // With no selection the answer is known, and the visible rows need not be worked out.
    if (selection.isEmpty())
        return false;
    const QList<int> visible = visibleArrangedIndexes();
    return std::any_of(visible.cbegin(), visible.cend(), [&](int index) { return selection.contains(index); });
}

void TWShelfSourceViewController::rearrangeShelfMediaPreservingSelectionAndScrollVisibility()
{
    if (!m_shelfMediaArrayController)
        return;
    // Selection and visibility are taken before the rearrangement, because the indexes they rest
    // on mean other items afterwards.
    const TWMediaList selected = selectedMedia();
    const bool selectionWasVisible = isSelectedMediumVisible();
    // A copy on purpose: the controller's list is about to change, and the comparison below needs
    // the old order.
    const QVariantList before = m_shelfMediaArrayController->arrangedObjects();
    m_shelfMediaArrayController->rearrangeObjects();
    const QVariantList &after = m_shelfMediaArrayController->arrangedObjects();
    // Both ends of both ranges are given, so a different number of items counts as a change too.
    // Items are compared by identity, so an edit that moves nothing is no change of order.
    const bool orderChanged = !std::equal(before.cbegin(), before.cend(), after.cbegin(), after.cend(),
                                          [](const QVariant &a, const QVariant &b) {
                                              return foundation::objectInValue(a) == foundation::objectInValue(b);
                                          });
    // A user who has scrolled away from the selection is not pulled back to it, and a list that
    // kept its order is not scrolled.
    if (!selectionWasVisible || !orderChanged)
        return;
    // The type filter is widened first, as an item it hides could not be selected again. The
    // indexes for scrolling are then read afresh from the new order.
    changeFilterMediaTypeToIncludeMedia(selected);
    setSelectedMedia(selected);
    scrollMediaAtIndexesToVisible(shelfMediaSelectionIndexes());
}

void TWShelfSourceViewController::scrollMediaAtIndexesToVisible(const QList<int> &indexes)
{
    switch (m_shelfSourceViewStyle) {
    case CoversViewStyle:
        if (m_bookshelfScene)
            m_bookshelfScene->scrollMediaAtIndexesToVisible(indexes);
        break;
    case ListViewStyle:
        // The last first, so the start of the selection ends up in view.
        if (m_mediaTableView && m_shelfMediaArrayController && !indexes.isEmpty()) {
            // The indexes need not be in order: for 5, 3 and 7 the table scrolls to row 7 and then
            // to row 3.
            const auto [first, last] = std::minmax_element(indexes.cbegin(), indexes.cend());
            m_mediaTableView->scrollTo(m_shelfMediaArrayController->index(*last, 0));
            m_mediaTableView->scrollTo(m_shelfMediaArrayController->index(*first, 0));
        }
        break;
    default:
        break;
    }
}

// --- Index strip labels ---------------------------------------------------------------------------------------------

QString TWShelfSourceViewController::labelForMediaInRange(qsizetype location, qsizetype length, const QString &keyPath,
                                                          const TWMediaList &media)
{
    // An impossible or empty range returns an empty string, which differs from the quotation marks
    // used below for an item with an empty label.
    if (length <= 0 || location < 0 || location + length > media.size())
        return {};
    const qsizetype lastIndex = location + length - 1;
    const QString first = sortingLabel(media, location, keyPath);
    const QString last = sortingLabel(media, lastIndex, keyPath);
    QString firstLabel = first, lastLabel = last;
    const int valueType = TWManagedPhysicalMedium::classObject().valueTypeForKeyPath(keyPath);
    // Only for these two value types are labels cut down to the characters that tell neighbours
    // apart; for the others the full sorting labels are used.
    if (valueType == 0 || valueType == 1) {
        const QString shortFirst = shortForm(first);
        // One character more than is shared with the item before: "Ma" after "Li" is cut to "M",
        // but after "Me" to "Ma". The first item of the list has nothing before it and gets one
        // character.
        const qsizetype firstCut =
            location > 0 ? commonPrefixLength(shortFirst, shortForm(sortingLabel(media, location - 1, keyPath))) + 1
                         : 1;
        firstLabel = shortFirst.left(firstCut);
        const QString shortLast = shortForm(last);
        // Starts from what sets the last item apart from the first, but no longer than the first
        // label. The item after the range may then lengthen it: with "Mahler" first, cut to "M",
        // and "Mozart" last, a following "Mussorgsky" makes it "Mo", while a following "Nielsen"
        // leaves "M".
        qsizetype lastCut = std::min(commonPrefixLength(shortLast, first) + 1, firstLabel.size());
        if (lastIndex + 1 < media.size())
            lastCut =
                std::max(lastCut, commonPrefixLength(shortLast, shortForm(sortingLabel(media, lastIndex + 1, keyPath))) + 1);
        lastLabel = shortLast.left(lastCut);
        // When the first label already begins with the last one, the two are made equal, so the
        // range gets a single label and not one like "Ma – M".
        if (firstLabel.startsWith(lastLabel))
            lastLabel = firstLabel;
    }
    const QString emptyLabel = QStringLiteral("“”");
    if (firstLabel.isEmpty())
        firstLabel = emptyLabel;
    if (lastLabel.isEmpty())
        lastLabel = emptyLabel;
    // Equal ends collapse into one label; "A" and "C" become "A – C".
    return firstLabel == lastLabel ? firstLabel : firstLabel + QStringLiteral(" – ") + lastLabel;
}
