/*
 * Turns a fetch predicate into the shelf's list of media and keeps that list current. Items pass
 * from a fetching controller shared between shelves into this shelf's own backing controller,
 * which applies the membership filter. Changes there come back through refreshMedia and setMedia
 * to the controller behind the visible list. While a long fetch runs, a short sorted page can
 * stand in, but only as long as the shelf is empty. Setting a null predicate takes the backing
 * controller away, which empties the shelf.
 */
#include "TWShelfSourceViewController.h"

#include "ArrayController.h"
#include "Error.h"
#include "FetchRequest.h"
#include "FirstObjectsFetch.h"
#include "LearnedDowncast.h"
#include "LibraryDocument.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "ObservationToken.h"
#include "TWApplication.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedAbstractMedium.h"
#include "TWManagedPhysicalMedium.h"
#include "TWMemoizedMediaPredicate.h"

#include <QtCore/QSet>

namespace {

// Rows of the first page a large shelf shows while it is read: more than a tall window's list shows.
constexpr int firstPageRowCount = 100;

// Compares by object address, not by value. The set owns nothing, so it may be used only while the
// list it came from, or another owner, keeps the objects alive.
QSet<const coredata::ManagedObject *> identitiesOf(const TWMediaList &media)
{
    QSet<const coredata::ManagedObject *> identities;
    identities.reserve(media.size());
    for (const auto &medium : media)
        identities.insert(medium.get());
    return identities;
}

// Order does not count: [A, B] and [B, A] are the same media, so a mere reordering upstream causes
// no change notification in setMedia.
bool sameMedia(const TWMediaList &a, const TWMediaList &b)
{
    if (a.size() != b.size())
        return false;
    // The cheap pass comes first, so an unchanged list in the same order needs no hashing.
    if (std::equal(a.cbegin(), a.cend(), b.cbegin()))
        return true;
    return identitiesOf(a) == identitiesOf(b);
}

} // namespace

std::shared_ptr<appkit::ArrayController> TWShelfSourceViewController::sharedFetchingArrayControllerForManagedObjectContext(
    const std::shared_ptr<coredata::ManagedObjectContext> &context, const QString &entityName,
    const foundation::PredicatePtr &fetchPredicate)
{
    foundation::Error error;
    auto controller = appkit::ArrayController::sharedFetchingController(context, entityName, fetchPredicate, &error);
    // Reported once: the failed controller stays cached, empty, while shelves hold it.
    if (!error.isNull())
        if (TWApplication *application = TWApplication::sharedApplication())
            application->presentError(error);
    return controller;
}

void TWShelfSourceViewController::setMediaFetchPredicate(const foundation::PredicatePtr &predicate)
{
    m_mediaFetchPredicate = predicate;
    // A first page still being read is one of the items fetched before.
    m_firstPageFetch.reset();
    if (m_mediaFetchPredicate)
        attachToSharedFetch();
    else
        detachFromFetching();
    refreshMedia();
}

// May run again for each new predicate. The backing controller and its two observers are made once
// and kept; only the shared controller and the observation on it are replaced.
void TWShelfSourceViewController::attachToSharedFetch()
{
    LibraryDocument *document = libraryDocument();
    if (!document)
        return;
    auto &center = foundation::NotificationCenter::defaultCenter();
    if (!m_backingArrayController) {
        m_backingArrayController = std::make_unique<appkit::ArrayController>();
        m_backingArrayControllerObserver = m_backingArrayController->observe(
            QStringLiteral("arrangedObjects"), {}, [this](const foundation::KeyValueChange &) { refreshMedia(); });
        // Items whose values changed are tested again against the membership predicate once they are saved.
        m_rearrangeBackingArrayControllerOnSaveObserver = center.addObserver(
            coredata::ManagedObjectContextDidSaveNotification, document->libraryManagedObjectContext(),
            [this](const foundation::Notification &) {
                if (m_backingArrayController)
                    m_backingArrayController->rearrangeObjects();
            });
    }
    m_sharedFetchingArrayController = sharedFetchingArrayControllerForManagedObjectContext(
        document->sharedLibraryManagedObjectContext(), TWMediumEntityName, m_mediaFetchPredicate);
    if (m_sharedFetchedArrangedObjectsObserver)
        m_sharedFetchedArrangedObjectsObserver->invalidate();
    // Initial delivers what the shared controller already holds, so a shelf joining a finished
    // fetch is filled without waiting for a change.
    m_sharedFetchedArrangedObjectsObserver = m_sharedFetchingArrayController->observe(
        QStringLiteral("arrangedObjects"), foundation::KeyValueObservingOption::Initial,
        [this](const foundation::KeyValueChange &) {
            // This observation outlives detachFromFetching, so the backing controller may be gone
            // when it fires.
            if (m_backingArrayController && m_sharedFetchingArrayController)
                m_backingArrayController->updateContent(m_sharedFetchingArrayController->arrangedObjects());
        });
    installMembershipFilter();
}

bool TWShelfSourceViewController::isFetchingMedia() const
{
    return m_sharedFetchingArrayController && m_sharedFetchingArrayController->isFetching();
}

void TWShelfSourceViewController::showFirstPageWhileFetching()
{
    LibraryDocument *document = libraryDocument();
    // Only the shelf's own order makes a first page: not one the membership test or the visible filter changes.
    if (!document || m_firstPageFetch || !isFetchingMedia() || !m_media.isEmpty() || mediaObjectPredicate() ||
        !m_shelfMediaArrayController || m_shelfMediaArrayController->filterPredicate())
        return;
    const QList<foundation::SortDescriptor> descriptors = mediaSortDescriptors();
    QStringList sortKeyAttributes;
    for (const foundation::SortDescriptor &descriptor : descriptors) {
        const std::optional<QStringList> attributes =
            TWManagedAbstractMedium::storedAttributesOfSortKey(descriptor.key());
        // One sort key that stored attributes cannot express rules out the page, since the first
        // rows by the remaining keys could be the wrong ones.
        if (!attributes)
            return;
        sortKeyAttributes += *attributes;
    }
    // Two sort keys may rest on the same attribute, which is then listed once.
    sortKeyAttributes.removeDuplicates();
    coredata::FetchRequest request(TWMediumEntityName);
    request.setPredicate(m_mediaFetchPredicate);
    request.setSortDescriptors(descriptors);
    request.setFetchLimit(firstPageRowCount);
    m_firstPageFetch =
        coredata::FirstObjectsFetch::start(document->sharedLibraryManagedObjectContext(), request, sortKeyAttributes,
                                           [this](const QList<std::shared_ptr<coredata::ManagedObject>> &page) {
                                               m_firstPageFetch.reset();
                                               // The full fetch may have ended or delivered items
                                               // before the page arrives; the page is then dropped
                                               // so that it cannot replace newer content.
                                               if (!isFetchingMedia() || !m_media.isEmpty() || page.isEmpty())
                                                   return;
                                               setMedia(page);
                                               // Tells the next setMedia to arrange the whole list
                                               // afresh. The page goes directly to setMedia, so its
                                               // items get no source identifier until refreshMedia
                                               // runs.
                                               m_mediaAreFirstPage = true;
                                           });
}

void TWShelfSourceViewController::detachFromFetching()
{
    if (m_backingArrayControllerObserver)
        m_backingArrayControllerObserver->invalidate();
    m_backingArrayControllerObserver.reset();
    // The exchange leaves zero, which means not registered, so a second detach removes nothing.
    if (m_rearrangeBackingArrayControllerOnSaveObserver)
        foundation::NotificationCenter::defaultCenter().removeObserver(
            std::exchange(m_rearrangeBackingArrayControllerOnSaveObserver, 0));
    m_backingArrayController.reset();
}

void TWShelfSourceViewController::installMembershipFilter()
{
    if (!m_backingArrayController)
        return;
    m_backingArrayController->setFilterPredicate(TWMemoizedMediaPredicate::initWithPredicate(
        mediaObjectPredicateForEvaluation(), TWManagedPhysicalMedium::classObject().entity()));
}

// Two null predicates count as equal, as do distinct objects with equal values; observers of the
// key hear only of real changes.
void TWShelfSourceViewController::setMediaObjectPredicate(const foundation::PredicatePtr &predicate)
{
    const bool same = predicate == m_mediaObjectPredicate ||
                      (predicate && m_mediaObjectPredicate && *predicate == *m_mediaObjectPredicate);
    if (!same)
        changeValueForKey(QStringLiteral("mediaObjectPredicate"), [&] { m_mediaObjectPredicate = predicate; });
}

TWMediaList TWShelfSourceViewController::refreshedMedia() const
{
    return m_backingArrayController ? mediaInValues(m_backingArrayController->arrangedObjects()) : TWMediaList();
}

void TWShelfSourceViewController::refreshMedia()
{
    // Kept before setMedia replaces the list, to find the items that left.
    const TWMediaList previous = m_media;
    setMedia(refreshedMedia());
    const QString identifier = sourcePersistentIdentifier();
    if (identifier.isEmpty())
        return;
    // With A, B, C before and B, C, D now, A loses this shelf's identifier here, and the loop
    // below gives it to B, C and D. B and C are thus given it again at every refresh.
    if (!previous.isEmpty()) {
        const QSet<const coredata::ManagedObject *> current = identitiesOf(m_media);
        for (const auto &medium : previous)
            if (!current.contains(medium.get()))
                if (auto *physical = foundation::learnedDowncast<TWManagedPhysicalMedium>(medium.get()))
                    physical->removeContainingSourcePersistentIdentifier(identifier);
    }
    for (const auto &medium : std::as_const(m_media))
        if (auto *physical = foundation::learnedDowncast<TWManagedPhysicalMedium>(medium.get()))
            physical->addContainingSourcePersistentIdentifier(identifier);
}

void TWShelfSourceViewController::setMedia(const TWMediaList &media)
{
    if (sameMedia(media, m_media))
        return;
    changeValueForKey(QStringLiteral("media"), [&] { m_media = media; });
    if (!m_shelfMediaArrayController)
        return;
    // A first page shown while the shelf was read is arranged again with the rest, until the shelf is read.
    if (m_mediaAreFirstPage) {
        // The flag is read before it is renewed, so the update that finds the fetch finished is
        // still arranged in full. With a page of 100, then 500 items while fetching, then 2000 at
        // the end, both later lists go through setContent; changes after that use updateContent.
        m_mediaAreFirstPage = isFetchingMedia();
        m_shelfMediaArrayController->setContent(valuesOfMedia(m_media));
        return;
    }
    // The visible list follows the items without re-sorting: new ones join at its end until the next arrangement.
    m_shelfMediaArrayController->updateContent(valuesOfMedia(m_media));
}
