/*
 * Builds the library's header with its child sources and keeps a progress value in step with saves
 * of the managed object context. Construction creates the children, then subscribes to the
 * context's will-save and did-save notifications; the destructor unsubscribes. For drops,
 * dragOperationMaskForMediumPasteboardProxy decides for one item between copy, link and none, and
 * acceptDrop carries that answer out, tells borrowing from checking in by comparing the borrower
 * before and after, and names the undo action. The scripting methods give access to the library's
 * loans by index and by unique identifier.
 */
#include "TWLibraryHeaderSource.h"

#include "KeyValueCoding.h"
#include "LibraryDocument.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "PasteboardItem.h"
#include "PasteboardMimeData.h"
#include "SortDescriptor.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWAllMediaOfATypeShelfSourceViewController.h"
#include "TWAllOwnedItemsShelfSourceViewController.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedFriend.h"
#include "TWManagedITunesRootShelf.h"
#include "TWManagedLibrary.h"
#include "TWManagedLoan.h"
#include "TWManagedPhysicalMedium.h"
#include "TWMediumAttributesPasteboardProxy.h"
#include "TWRecommendationsSourceViewController.h"
#include "TWRootSource.h"
#include "TWSourceListOutlineView.h"
#include "TWStringWords.h"
#include "TWWishlistSourceViewController.h"
#include "TWiTunesShelfSourceViewController.h"
#include "UndoManager.h"
#include "Uuid.h"

#include <QtCore/QLocale>
#include <QtGui/QDropEvent>

namespace {

// The operations are separate bits, so acceptDrop can AND the header's answer with what the drag
// source permits.
constexpr TWDragOperationMask dragOperationNone = 0;
constexpr TWDragOperationMask dragOperationCopy = 1;
constexpr TWDragOperationMask dragOperationLink = 2;

// Only copy and link are carried over: a drag that offers nothing but a move gives 0, and
// acceptDrop turns it down.
TWDragOperationMask maskOfDropActions(Qt::DropActions actions)
{
    return (actions.testFlag(Qt::CopyAction) ? dragOperationCopy : 0u) |
           (actions.testFlag(Qt::LinkAction) ? dragOperationLink : 0u);
}

// The medium's loan; one ended in this change cycle is gone already.
std::shared_ptr<TWLibraryDocumentManagedObject> currentLoan(const TWManagedPhysicalMedium &medium)
{
    const auto loan = medium.loan();
    return loan && !loan->isDeleted() ? loan : nullptr;
}

// Null when the medium has no current loan, so callers can compare borrowers without testing for a
// loan first.
std::shared_ptr<TWManagedObject> borrowerOfMedium(const TWManagedPhysicalMedium &medium)
{
    const auto loan = currentLoan(medium);
    return loan ? foundation::sharedObjectInValueAs<TWManagedObject>(loan->valueForKey(QStringLiteral("borrower")))
                : nullptr;
}

// A list of pointers to the derived class does not convert to a list of pointers to its base, so
// the elements are converted one by one.
QList<std::shared_ptr<TWManagedAbstractMedium>>
abstractMedia(const QList<std::shared_ptr<TWManagedPhysicalMedium>> &media)
{
    QList<std::shared_ptr<TWManagedAbstractMedium>> result;
    for (const auto &medium : media)
        result.append(medium);
    return result;
}

} // namespace

TWLibraryHeaderSource::TWLibraryHeaderSource(TWSourceViewController *parentSource,
                                             std::shared_ptr<TWManagedRootShelf> rootShelf)
    : TWSourceViewController(parentSource, std::move(rootShelf))
{
    LibraryDocument *document = libraryDocument();
    m_allOwnedItemsSource = std::make_shared<TWAllOwnedItemsShelfSourceViewController>(this, rootShelfManagedObject());
    m_recommendationsSource = std::make_shared<TWRecommendationsSourceViewController>(this, rootShelfManagedObject());
    m_wishlistSource = std::make_shared<TWWishlistSourceViewController>(this, rootShelfManagedObject());
    // This child works on the document's iTunes root shelf instead of the header's own; without a
    // document it gets a null shelf.
    m_iTunesItemsSource = std::make_shared<TWiTunesShelfSourceViewController>(
        this, document ? std::static_pointer_cast<TWManagedRootShelf>(document->iTunesRootShelf()) : nullptr);

    // The typed members and this list share ownership of the four fixed children. The per-type
    // shelves are held through the list alone, and follow in the order the media types are
    // returned.
    TWSourceList children{m_allOwnedItemsSource, m_recommendationsSource, m_wishlistSource, m_iTunesItemsSource};
    for (const QString &mediaType : TWManagedPhysicalMedium::bramblyLibraryNativeMediaTypes())
        children.append(
            std::make_shared<TWAllMediaOfATypeShelfSourceViewController>(this, rootShelfManagedObject(), mediaType));
    setChildSources(children);

    // Without a context nothing is observed, and the progress stays at its initial 1.
    if (coredata::ManagedObjectContext *context = managedObjectContext()) {
        auto &center = foundation::NotificationCenter::defaultCenter();
        // The guarded pointer becomes null when the header is destroyed, so a callback that still
        // runs afterwards does nothing.
        const QPointer<TWLibraryHeaderSource> self(this);
        m_willSaveObservation = center.addObserver(coredata::ManagedObjectContextWillSaveNotification, context,
                                                   [self](const foundation::Notification &) {
                                                       if (self)
                                                           self->setNormalizedProgress(0.0);
                                                   });
        m_didSaveObservation = center.addObserver(coredata::ManagedObjectContextDidSaveNotification, context,
                                                  [self](const foundation::Notification &) {
                                                      if (self)
                                                          self->setNormalizedProgress(1.0);
                                                  });
    }
}

// A null document is passed on as a null root shelf.
TWLibraryHeaderSource::TWLibraryHeaderSource(TWSourceViewController *parentSource, LibraryDocument *libraryDocument)
    : TWLibraryHeaderSource(parentSource, libraryDocument ? libraryDocument->library() : nullptr)
{}

TWLibraryHeaderSource::~TWLibraryHeaderSource()
{
    auto &center = foundation::NotificationCenter::defaultCenter();
    // An identifier still at 0 means that the constructor registered no observer.
    if (m_willSaveObservation)
        center.removeObserver(m_willSaveObservation);
    if (m_didSaveObservation)
        center.removeObserver(m_didSaveObservation);
}

TWSourcePersistentIdentifier TWLibraryHeaderSource::sourcePersistentIdentifier() const
{
    return QStringLiteral("LibraryHeader");
}

QString TWLibraryHeaderSource::title() const
{
    // The localized text is lower-cased by the locale's rules and then capitalized: "BRAMBLY
    // LIBRARY" becomes "brambly library", then "Brambly Library".
    return TW::capitalizedString(QLocale().toLower(foundation::localizedString(QStringLiteral("BRAMBLY LIBRARY"))));
}

void TWLibraryHeaderSource::setNormalizedProgress(double progress)
{
    // The key must match the one valueForKey answers, since observers follow the progress under
    // that name.
    changeValueIfDifferent(QStringLiteral("normalizedProgress"), m_normalizedProgress, progress);
}

TWSourceList TWLibraryHeaderSource::arrangeVisibleChildSources(const TWSourceList &childSources, bool forEditing) const
{
    // The base class arranges first, so the count below covers only the type shelves that would
    // really show. With two of them both stay; with one it goes.
    TWSourceList arranged = TWSourceViewController::arrangeVisibleChildSources(childSources, forEditing);
    const auto isTypeShelf = [](const std::shared_ptr<TWSourceViewController> &source) {
        return dynamic_cast<TWAllMediaOfATypeShelfSourceViewController *>(source.get()) != nullptr;
    };
    // A library of one media type shows no separate shelf for it.
    if (std::count_if(arranged.begin(), arranged.end(), isTypeShelf) == 1)
        arranged.erase(std::find_if(arranged.begin(), arranged.end(), isTypeShelf));
    return arranged;
}

TWDragOperationMask
TWLibraryHeaderSource::dragOperationMaskForMediumPasteboardProxy(const TWMediumAttributesPasteboardProxy &proxy) const
{
    const auto medium = proxy.referencedPhysicalMedium();
    // A proxy that refers to no existing medium describes a new item, which can only be added.
    if (!medium)
        return dragOperationCopy;
    // Converted to the common base class so that it can be compared by pointer with the owner and
    // the borrower.
    const auto ownRootShelf = std::static_pointer_cast<TWManagedObject>(rootShelfManagedObject());
    const auto borrower = borrowerOfMedium(*medium);
    const auto owner = medium->rootShelf();
    // A friend's item gets link unless this library already is its borrower. Being lent to
    // somebody else does not rule it out.
    if (std::dynamic_pointer_cast<TWManagedFriend>(owner))
        return borrower != ownRootShelf ? dragOperationLink : dragOperationNone;
    if (owner == ownRootShelf && borrower && borrower != ownRootShelf) {
        // Checking in is offered from a friend's library, not while the user's own library is shown.
        LibraryDocument *document = libraryDocument();
        const auto displayed = document ? document->displayedSource() : nullptr;
        const bool otherLibraryShown = displayed && displayed->libraryManagedObject() != libraryManagedObject();
        return otherLibraryShown ? dragOperationLink : dragOperationNone;
    }
    // What is left is refused, for instance the user's own item that is not lent out: it is
    // already in this library.
    return dragOperationNone;
}

bool TWLibraryHeaderSource::acceptDrop(const QDropEvent &drop, QWidget *view)
{
    LibraryDocument *document = libraryDocument();
    const TWDragOperationMask sourceMask = maskOfDropActions(drop.possibleActions());
    if (!document || !(sourceMask & (dragOperationCopy | dragOperationLink)))
        return false;
    QList<std::shared_ptr<TWManagedPhysicalMedium>> added;
    QList<std::shared_ptr<TWManagedPhysicalMedium>> borrowed;
    QList<std::shared_ptr<TWManagedPhysicalMedium>> checkedIn;
    const std::shared_ptr<TWManagedLibrary> library = libraryManagedObject();
    for (const appkit::PasteboardItem &item : appkit::PasteboardMimeData::items(drop.mimeData())) {
        for (const TWMediumAttributesPasteboardProxy &proxy :
             document->mediumAttributesPasteboardProxiesWithPasteboardItem(item)) {
            // An operation must suit both sides. If the item calls for link (2) and the source
            // offers only copy (1), 2 & 1 is 0 and the item is skipped, while the others are still
            // handled.
            const TWDragOperationMask operation = dragOperationMaskForMediumPasteboardProxy(proxy) & sourceMask;
            if (operation & dragOperationLink) {
                // Link is answered only for proxies that refer to a medium, so the pointer is
                // dereferenced without a test.
                const auto medium = proxy.referencedPhysicalMedium();
                // Must be read before the loan call, which can change or end the loan; afterwards
                // the earlier borrower could no longer be told.
                const auto before = borrowerOfMedium(*medium);
                TWManagedLoan::loanWithPhysicalMedium(medium, library, true);
                const auto after = borrowerOfMedium(*medium);
                // A borrower before and no loan now means checked in. A changed borrower, such as
                // none before and this library after, means borrowed. If the borrower is
                // unchanged, the medium is counted nowhere and does not make the drop a success by
                // itself.
                if (!currentLoan(*medium) && before)
                    checkedIn.append(medium);
                else if (after != before)
                    borrowed.append(medium);
            } else if (operation & dragOperationCopy) {
                // Creation may yield null; such an item is left out of the count and the undo
                // name.
                if (auto medium = document->createPhysicalMediumWithPasteboardProxy(proxy, {}))
                    added.append(medium);
            }
        }
    }
    // Returning here leaves the undo action's name untouched when the drop changed nothing.
    if (added.isEmpty() && borrowed.isEmpty() && checkedIn.isEmpty())
        return false;

    // One phrase for each kind of change, always in the order added, borrowed, checked in. Two new
    // items and one borrowed item give "Add 2 Items", the joining " and ", and the singular
    // borrowing phrase, each localized.
    QStringList parts;
    if (added.size() == 1)
        parts.append(foundation::localizedString(QStringLiteral("Add Item")));
    else if (!added.isEmpty())
        parts.append(foundation::stringWithFormat(foundation::localizedString(QStringLiteral("Add %ld Items")),
                                                  qint64(added.size())));
    if (!borrowed.isEmpty())
        parts.append(TWManagedPhysicalMedium::localizedMenuAppropriateStringForMedia(
            abstractMedia(borrowed), QString(),
            foundation::localizedString(QStringLiteral("Borrow from Friends Singular")),
            foundation::localizedString(QStringLiteral("Borrow from Friends Plural"))));
    if (!checkedIn.isEmpty())
        parts.append(TWManagedPhysicalMedium::localizedMenuAppropriateStringForMedia(
            abstractMedia(checkedIn), QString(),
            foundation::localizedString(QStringLiteral("Check In from Friends Singular")),
            foundation::localizedString(QStringLiteral("Check In from Friends Plural"))));
    if (foundation::UndoManager *undo = document->undoManager())
        undo->setActionName(parts.join(foundation::localizedString(QStringLiteral(" and "))));

    // The insertions and loan changes made in the loop are processed before revealMedia is asked
    // to show the new media.
    document->libraryManagedObjectContext()->processPendingChanges();
    TWRootSource *root = rootSource();
    // New items are revealed only if the drop landed outside the source list, or if there is no
    // root source to compare with. Borrowed and checked-in items are not revealed.
    if (!added.isEmpty() && (!root || view != static_cast<QWidget *>(root->sourceListOutlineView()))) {
        TWMediaList media;
        for (const auto &medium : added)
            media.append(medium);
        document->revealMedia(media, false);
    }
    return true;
}

QVariantList TWLibraryHeaderSource::loansForAppleScript() const
{
    const std::shared_ptr<TWManagedLibrary> library = libraryManagedObject();
    if (!library)
        return {};
    QVariantList loans;
    for (const auto &loan : library->loans())
        loans.append(foundation::objectValue(loan));
    // The list is collected and sorted anew on each call, so an index is good only until the loans
    // change.
    return foundation::SortDescriptor::sortedArrayUsingDescriptors(
        loans, TWManagedLoan::classObject().standardSortDescriptors());
}

QVariant TWLibraryHeaderSource::valueInLoansForAppleScriptWithUniqueID(const QVariant &uniqueID) const
{
    LibraryDocument *document = libraryDocument();
    // The lookup asks the document directly and does not go through the sorted loan list; without
    // a document the result is an invalid QVariant.
    return document ? foundation::objectValue(document->managedObjectWithAppleScriptUniqueID(uniqueID)) : QVariant();
}

void TWLibraryHeaderSource::removeFromLoansForAppleScriptAtIndex(qsizetype index)
{
    // The index refers to the sorted order that scripts see, so the list comes from the same
    // method. With three loans, index 2 is the last and index 3 does nothing.
    const QVariantList loans = loansForAppleScript();
    if (index < 0 || index >= loans.size())
        return;
    if (auto loan = foundation::sharedObjectInValueAs<TWLibraryDocumentManagedObject>(loans.at(index)))
        loan->userRequestsDeleteWithUndo(false);
    // Processes the deletion at once instead of leaving it for the context's next round of change
    // processing.
    if (coredata::ManagedObjectContext *context = managedObjectContext())
        context->processPendingChanges();
}

QVariant TWLibraryHeaderSource::valueForKey(const QString &key) const
{
    // The children are converted to KeyValueObject pointers, so all four are wrapped as the same
    // type whatever their class. Keys not handled here go to the base class.
    if (key == u"allOwnedItemsSource")
        return foundation::objectValue(std::static_pointer_cast<foundation::KeyValueObject>(m_allOwnedItemsSource));
    if (key == u"recommendationsSource")
        return foundation::objectValue(std::static_pointer_cast<foundation::KeyValueObject>(m_recommendationsSource));
    if (key == u"wishlistSource")
        return foundation::objectValue(std::static_pointer_cast<foundation::KeyValueObject>(m_wishlistSource));
    if (key == u"iTunesItemsSource")
        return foundation::objectValue(std::static_pointer_cast<foundation::KeyValueObject>(m_iTunesItemsSource));
    if (key == u"normalizedProgress")
        return m_normalizedProgress;
    if (key == u"loansForAppleScript")
        return loansForAppleScript();
    return TWSourceViewController::valueForKey(key);
}
