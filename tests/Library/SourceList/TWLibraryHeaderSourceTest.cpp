/*
 * Exercises the library header of the source list on a document's data: the order and visibility
 * of its children, its progress during a save, what it accepts as a drop and how it removes loans.
 * The fixture builds its own header on the document's root source and library, so the tests call
 * it directly instead of going through a view. For drops, pasteboard items carry either attributes
 * of a new medium or the UUID of an existing one. The outcome is read from the returned flag, the
 * undo name and the loan or count left in the library. Friends, their media and loans are inserted
 * straight into the document, and pending changes are processed before the tests rely on them.
 */
#include "OpenLibraryDocumentFixture.h"

#include "KeyValueCoding.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "PasteboardItem.h"
#include "PasteboardMimeData.h"
#include "TWAllMediaOfATypeShelfSourceViewController.h"
#include "TWAllOwnedItemsShelfSourceViewController.h"
#include "TWLibraryHeaderSource.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedFriend.h"
#include "TWManagedLibrary.h"
#include "TWManagedLoan.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "TWMediumPasteboardTypes.h"
#include "TWRootSource.h"
#include "UndoManager.h"
#include "Uuid.h"

#include <QtGui/QDropEvent>

namespace {

struct LibraryHeaderSources : OpenLibraryDocumentFixture {
    std::shared_ptr<TWLibraryHeaderSource> header;

    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        // The base set-up has to come first, because the header takes its root source and library
        // from the document.
        header = std::make_shared<TWLibraryHeaderSource>(document->rootSource(), document->library());
    }
    void TearDown() override
    {
        // The header is let go before the document whose root source and library it was built on.
        header.reset();
        OpenLibraryDocumentFixture::TearDown();
    }

    foundation::UndoManager &undo() const { return *document->undoManager(); }
    TWLibraryManagedObjectContext &context() const { return *document->libraryManagedObjectContext(); }


    // An item of a friend's library, as a synchronised friend brings it.
    std::shared_ptr<TWManagedPhysicalMedium> friendsItem(const QString &title)
    {
        auto friendLibrary = std::dynamic_pointer_cast<TWManagedFriend>(
            TWManagedFriend::classObject().insertManagedObjectWithAttributeDictionary(
                {{"uuidString", foundation::uuidString()}, {"firstName", "Robin"}}, document, false));
        // A fatal assertion would need a function returning void, so this helper reports with
        // EXPECT.
        EXPECT_TRUE(friendLibrary);
        // The medium is tied to the friend by UUID and not by pointer, so the friend has to be
        // inserted before it.
        auto medium = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(
            TWManagedPhysicalMedium::classObject().insertManagedObjectWithAttributeDictionary(
                {{"uuidString", foundation::uuidString()},
                 {"title", title},
                 {"type", "Book"},
                 {"rootShelfAsUUIDStringOrStrings", friendLibrary->uuidString()}},
                document, false));
        context().processPendingChanges();
        return medium;
    }

    static appkit::PasteboardItem newItemAttributes(const QString &title)
    {
        appkit::PasteboardItem item;
        // There is no UUID among the attributes, so the drop has to create a medium from the title
        // and type.
        item.setValue(TWMediumAttributeDictionaryPasteboardType, QVariantMap{{"title", title}, {"type", "Book"}});
        return item;
    }
    static appkit::PasteboardItem itemOfLibrary(const std::shared_ptr<TWManagedPhysicalMedium> &medium)
    {
        appkit::PasteboardItem item;
        // Only the UUID travels. Whether the drop means borrowing, checking in or nothing follows
        // from the state of the medium in the document.
        item.setValue(TWMediumUUIDPasteboardType, medium->uuidString());
        return item;
    }

    // Drops the items on the header as one user action; the answer and the undo name.
    std::pair<bool, QString> drop(const QList<appkit::PasteboardItem> &items,
                                  Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction)
    {
        appkit::PasteboardMimeData data(items);
        QDropEvent event(QPointF(4, 4), actions, &data, Qt::LeftButton, Qt::NoModifier);
        // Clearing the stack first makes the undo name and canUndo() speak for this drop alone,
        // not for set-up or an earlier drop.
        undo().removeAllActions();
        // The explicit group gathers whatever the drop registers into one undo step.
        undo().beginUndoGrouping();
        const bool accepted = header->acceptDrop(event, nullptr);
        undo().endUndoGrouping();
        // A refused drop answers with an empty name, so tests of refusals look only at the first
        // member.
        return {accepted, accepted ? undo().undoActionName() : QString()};
    }

    qsizetype ownedItemCount() const { return document->library()->valueForKey("ownedMedia").toList().size(); }

    QStringList visibleTypeShelves() const
    {
        QStringList types;
        // A type shelf can be among the child sources and still be held back by this filter. Other
        // kinds of children fail the cast and are left out, and the header's own order is kept.
        for (const auto &child : header->arrangeVisibleChildSources(header->childSources(), false)) {
            if (auto *shelf = dynamic_cast<TWAllMediaOfATypeShelfSourceViewController *>(child.get()))
                types.append(shelf->mediaType());
        }
        return types;
    }
};

TEST_F(LibraryHeaderSources, ChildrenComeInTheirFixedOrder)
{
    QStringList identifiers;
    for (const auto &child : header->childSources())
        identifiers.append(child->sourcePersistentIdentifier());
    // Four fixed children lead, then one shelf for each native media type. The types come from the
    // same list as the production code offers, so the test pins their order without naming them.
    QStringList expected{"Library/OwnedItems", "Library/Recommendations", "Library/Wishlist", "iTunes/OwnedItems"};
    for (const QString &type : TWManagedPhysicalMedium::bramblyLibraryNativeMediaTypes())
        expected.append(QStringLiteral("Library/AllMediaOfAType/") + type);
    EXPECT_EQ(identifiers, expected);
    EXPECT_EQ(header->sourcePersistentIdentifier(), QStringLiteral("LibraryHeader"));
    EXPECT_EQ(header->title(), QStringLiteral("Brambly Library"));
    EXPECT_TRUE(header->drawAsHeader());
    EXPECT_FALSE(header->canBeCollapsed());
    EXPECT_FALSE(header->canDuplicateChildSource(header->allOwnedItemsSource()));
}

TEST_F(LibraryHeaderSources, ALoneMediaTypeShowsNoShelfOfItsOwn)
{
    EXPECT_TRUE(visibleTypeShelves().isEmpty());
    ownedItem("Dune", "Book");
    EXPECT_TRUE(visibleTypeShelves().isEmpty()) << "books only";
    ownedItem("Alien", "Movie");
    // The second type brings out two shelves at once: Book, hidden a moment ago while it was
    // alone, and Movie.
    EXPECT_EQ(visibleTypeShelves(), (QStringList{"Book", "Movie"}));
}

TEST_F(LibraryHeaderSources, ProgressIsZeroWhileTheLibrarySaves)
{
    EXPECT_EQ(header->normalizedProgress(), 1.0);
    // Starts outside the values expected below, so a notification that is not delivered cannot
    // pass for a progress of 0.
    double duringSave = -1;
    // The progress has to be read from inside the save, because it is back at 1 once save() has
    // returned.
    const auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        coredata::ManagedObjectContextWillSaveNotification, &context(),
        [&](const foundation::Notification &) { duringSave = header->normalizedProgress(); });
    ownedItem("Dune", "Book");
    foundation::Error error;
    ASSERT_TRUE(context().save(&error));
    // The observer writes to a local variable of this test, so it must not stay registered once
    // the save has been measured.
    foundation::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(duringSave, 0.0);
    EXPECT_EQ(header->normalizedProgress(), 1.0);
}

TEST_F(LibraryHeaderSources, DroppedNewItemsAreAddedUnderOneName)
{
    const qsizetype before = ownedItemCount();
    // A single item gives a name without a number, while the three below are counted in it.
    EXPECT_EQ(drop({newItemAttributes("One")}), std::make_pair(true, QStringLiteral("Add Item")));
    EXPECT_EQ(drop({newItemAttributes("A"), newItemAttributes("B"), newItemAttributes("C")}),
              std::make_pair(true, QStringLiteral("Add 3 Items")));
    // One item from the first drop and three from the second make four.
    EXPECT_EQ(ownedItemCount(), before + 4);
}

TEST_F(LibraryHeaderSources, DropsTheDragSourceForbidsOrOfNothingUsableAreRefused)
{
    // The same kind of item is accepted under the default actions, so here the action mask alone
    // causes the refusal.
    EXPECT_FALSE(drop({newItemAttributes("One")}, Qt::MoveAction).first);
    const auto own = ownedItem("Mine", "Book");
    EXPECT_FALSE(drop({itemOfLibrary(own)}).first) << "an own item that is not lent";
    EXPECT_FALSE(drop({appkit::PasteboardItem()}).first);
    // The group that drop() opens and closes must not count as an undoable step when it stays
    // empty. Each drop clears the stack, so this check speaks for the last one.
    EXPECT_FALSE(undo().canUndo());
}

TEST_F(LibraryHeaderSources, AFriendsItemIsBorrowedOnceAndANewItemWithItNamesBoth)
{
    const auto borrowed = friendsItem("Their Book");
    ASSERT_TRUE(borrowed);
    // One drop mixes both kinds of item, and the undo name has to join the two actions.
    const auto [accepted, name] = drop({newItemAttributes("New"), itemOfLibrary(borrowed)});
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(name.startsWith(QStringLiteral("Add Item and Borrow "))) << name.toStdString();
    EXPECT_TRUE(name.endsWith(QStringLiteral(" from Friends"))) << name.toStdString();
    ASSERT_TRUE(borrowed->loan());
    // The borrower comes back as a generic value, so the library is wrapped the same way before
    // they are compared.
    EXPECT_EQ(borrowed->loan()->valueForKey("borrower"), foundation::objectValue(document->library()));
    EXPECT_FALSE(drop({itemOfLibrary(borrowed)}).first) << "already borrowed by the user";
}

TEST_F(LibraryHeaderSources, AnOwnItemLentToAFriendIsCheckedInOnlyFromAnotherLibrary)
{
    const auto lent = ownedItem("Lent Out", "Book");
    auto friendLibrary = std::dynamic_pointer_cast<TWManagedFriend>(
        TWManagedFriend::classObject().insertManagedObjectWithAttributeDictionary(
            {{"uuidString", foundation::uuidString()}, {"firstName", "Robin"}}, document, false));
    ASSERT_TRUE(friendLibrary);
    // The loan joins both sides by UUID: the friend borrows, and the medium is the user's own.
    TWManagedLoan::classObject().insertManagedObjectWithAttributeDictionary(
        {{"uuidString", foundation::uuidString()},
         {"borrowerAsUUIDStringOrStrings", friendLibrary->uuidString()},
         {"physicalMediumAsUUIDStringOrStrings", lent->uuidString()}},
        document, false);
    context().processPendingChanges();
    ASSERT_TRUE(lent->loan());

    // The same item is dropped twice in this test, and only the displayed source differs between
    // the two attempts.
    document->setDisplayedSource(
        std::static_pointer_cast<TWSourceViewController>(header->allOwnedItemsSource()->shared_from_this()));
    EXPECT_FALSE(drop({itemOfLibrary(lent)}).first) << "the user's own library is shown";

    const auto friendsShelf = std::make_shared<TWAllOwnedItemsShelfSourceViewController>(
        document->rootSource(), std::static_pointer_cast<TWManagedRootShelf>(friendLibrary));
    document->setDisplayedSource(friendsShelf);
    // Without this check, the next drop could be judged while the user's own library is still the
    // one shown.
    ASSERT_EQ(document->displayedSource(), friendsShelf);
    const auto [accepted, name] = drop({itemOfLibrary(lent)});
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(name.startsWith(QStringLiteral("Check In "))) << name.toStdString();
    EXPECT_TRUE(name.endsWith(QStringLiteral(" from Friends"))) << name.toStdString();
    // Checking in ends the loan, so the medium no longer has one.
    EXPECT_FALSE(lent->loan());
    document->setDisplayedSource(nullptr);
}

TEST_F(LibraryHeaderSources, RemovingALoanPastTheEndDoesNothing)
{
    const auto borrowed = friendsItem("Their Book");
    drop({itemOfLibrary(borrowed)});
    ASSERT_EQ(header->loansForAppleScript().size(), 1);
    // With one loan, index 1 equals the size and is the first index past the end. Index 0 below
    // then shows that a valid index does remove.
    header->removeFromLoansForAppleScriptAtIndex(1);
    EXPECT_EQ(header->loansForAppleScript().size(), 1);
    header->removeFromLoansForAppleScriptAtIndex(0);
    EXPECT_TRUE(header->loansForAppleScript().isEmpty());
}

} // namespace
