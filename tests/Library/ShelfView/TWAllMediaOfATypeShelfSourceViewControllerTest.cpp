/*
 * Tests the shelf that gathers the items of one media type under one root shelf: the user's
 * library, a friend's library or the iTunes root. The first tests cover identity, contents, the
 * stored item count and visibility; the later ones drop items on the shelf to change their type. A
 * drop is answered at once, but its question appears on the next turn of the event loop, so those
 * tests drop, process events, then look for the message box and answer it. Type changes are
 * checked through the document's undo manager as well.
 */
#include "OpenLibraryDocumentFixture.h"

#include "KeyValueCoding.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "ObservationToken.h"
#include "PasteboardItem.h"
#include "PasteboardMimeData.h"
#include "PropertyListSerialization.h"
#include "TWAllMediaOfATypeShelfSourceViewController.h"
#include "TWCatalogueMediaTypes.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedAllMediaOfATypeShelf.h"
#include "TWManagedFriend.h"
#include "TWManagedITunesRootShelf.h"
#include "TWManagedLibrary.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "TWMediumAttributesPasteboardProxy.h"
#include "TWMediumPasteboardTypes.h"
#include "TWRootSource.h"
#include "UndoManager.h"
#include "Uuid.h"

// The shelf's header declares inline accessors of these views; their types must be complete here.
#include "ArrayController.h"
#include "TWShelfChartsView.h"
#include "TWSceneKitBookshelfView.h"
#include "TWWhyNoMediaView.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QScopeGuard>
#include <QtGui/QDropEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

namespace {

using TW::TWBookMediaType;
using TW::TWMovieMediaType;

struct TypeShelves : OpenLibraryDocumentFixture {
    TWLibraryManagedObjectContext &context() const { return *document->libraryManagedObjectContext(); }
    foundation::UndoManager &undo() const { return *document->undoManager(); }

    void TearDown() override
    {
        // A question left open by a failed test must not outlive its document.
        if (QMessageBox *alert = openQuestion())
            alert->close();
        OpenLibraryDocumentFixture::TearDown();
    }

    // Makes a new controller on each call and keeps no reference to it, so the caller alone
    // decides how long the shelf lives. The closed-shelf test depends on this.
    std::shared_ptr<TWAllMediaOfATypeShelfSourceViewController> shelfOf(const std::shared_ptr<TWManagedRootShelf> &root,
                                                                         const QString &type)
    {
        return std::make_shared<TWAllMediaOfATypeShelfSourceViewController>(document->rootSource(), root, type);
    }
    std::shared_ptr<TWAllMediaOfATypeShelfSourceViewController> ownShelf(const QString &type)
    {
        return shelfOf(document->library(), type);
    }


    std::shared_ptr<TWManagedFriend> friendLibrary()
    {
        // Made on first use and kept for the test, so that a friend's items and a friend's shelf
        // share one root. A second friend would leave the shelf without the items.
        if (!m_friend)
            m_friend = std::dynamic_pointer_cast<TWManagedFriend>(
                TWManagedFriend::classObject().insertManagedObjectWithAttributeDictionary(
                    {{"uuidString", foundation::uuidString()}, {"firstName", "Robin"}}, document, false));
        return m_friend;
    }
    std::shared_ptr<TWManagedPhysicalMedium> friendsItem(const QString &title, const QString &type)
    {
        // Differs from an owned item in its root shelf, which is given as the friend's UUID string
        // and not as an object.
        auto medium = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(
            TWManagedPhysicalMedium::classObject().insertManagedObjectWithAttributeDictionary(
                {{"uuidString", foundation::uuidString()},
                 {"title", title},
                 {"type", type},
                 {"rootShelfAsUUIDStringOrStrings", friendLibrary()->uuidString()}},
                document, false));
        context().processPendingChanges();
        return medium;
    }

    static appkit::PasteboardItem itemOfLibrary(const std::shared_ptr<TWManagedPhysicalMedium> &medium)
    {
        // Carries nothing but the UUID, so the shelf has to find the item in the library itself.
        appkit::PasteboardItem item;
        item.setValue(TWMediumUUIDPasteboardType, medium->uuidString());
        return item;
    }
    static appkit::PasteboardItem itemWithAttributes(const QString &title, const QString &type)
    {
        // The counterpart of itemOfLibrary: a title and a type but no UUID, so it describes an
        // item without pointing to one in the library.
        appkit::PasteboardItem item;
        item.setValue(TWMediumAttributeDictionaryPasteboardType,
                      foundation::PropertyListSerialization::dataWithPropertyList(
                          QVariantMap{{"title", title}, {"type", type}}, foundation::PropertyListFormat::Binary));
        return item;
    }

    static bool drop(TWAllMediaOfATypeShelfSourceViewController &shelf, const QList<appkit::PasteboardItem> &items,
                     Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction | Qt::LinkAction)
    {
        // The pasteboard data and the event live on this stack frame. Whatever the shelf does
        // after acceptDrop returns, such as asking its question, must rest on what it read during
        // the call.
        appkit::PasteboardMimeData data(items);
        QDropEvent event(QPointF(4, 4), actions, &data, Qt::LeftButton, Qt::NoModifier);
        return shelf.acceptDrop(event, nullptr);
    }

    // The type-change question on screen, if any.
    static QMessageBox *openQuestion()
    {
        // Visibility is checked because a box that was answered may still exist as a hidden
        // top-level widget, and would otherwise pass for an open question.
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *alert = qobject_cast<QMessageBox *>(window); alert && alert->isVisible())
                return alert;
        return nullptr;
    }
    static QAbstractButton *button(QMessageBox *alert, const QString &title)
    {
        // The whole text has to match, including case.
        for (QAbstractButton *candidate : alert->buttons())
            if (candidate->text() == title)
                return candidate;
        return nullptr;
    }
    // Answers the question as one user action.
    void answer(QMessageBox *alert, const QString &title)
    {
        QAbstractButton *choice = button(alert, title);
        // Checked before the undo group opens, since a failed assertion returns from here and
        // would leave the group open.
        ASSERT_TRUE(choice) << title.toStdString();
        // The explicit group gathers everything the click changes into one step, as one user
        // action would, so a single undo has to take all of it back.
        undo().beginUndoGrouping();
        choice->click();
        undo().endUndoGrouping();
    }

private:
    std::shared_ptr<TWManagedFriend> m_friend;
};

// The same type under three roots shows what depends on the root: the identifier starts with
// "Library", the friend's UUID or "iTunes", and the friend's shelf cannot be reordered while the
// other two can.
TEST_F(TypeShelves, BooksShelfOfTheUsersLibraryIsNamedForItsType)
{
    const auto books = ownShelf(TWBookMediaType);
    EXPECT_EQ(books->sourcePersistentIdentifier(), QStringLiteral("Library/AllMediaOfAType/") + TWBookMediaType);
    EXPECT_EQ(books->mediaType(), TWBookMediaType);
    EXPECT_EQ(books->title(), QStringLiteral("Books"));
    EXPECT_FALSE(books->icon().isNull()) << "\"Book Template\" is among the images";
    EXPECT_FALSE(books->drawAsHeader());
    EXPECT_FALSE(books->canBeCollapsed());
    EXPECT_TRUE(books->isReorderableByUser());

    const auto friendsBooks = shelfOf(friendLibrary(), TWBookMediaType);
    EXPECT_EQ(friendsBooks->sourcePersistentIdentifier(),
              friendLibrary()->uuidString() + QStringLiteral("/AllMediaOfAType/") + TWBookMediaType);
    EXPECT_FALSE(friendsBooks->isReorderableByUser());

    const auto mirroredBooks = shelfOf(document->iTunesRootShelf(), TWBookMediaType);
    EXPECT_EQ(mirroredBooks->sourcePersistentIdentifier(), QStringLiteral("iTunes/AllMediaOfAType/") + TWBookMediaType);
    EXPECT_TRUE(mirroredBooks->isReorderableByUser());
}

TEST_F(TypeShelves, OneShelfObjectPerRootShelfAndType)
{
    // Two controllers for the same root and type must share one managed object, while another type
    // or another root must give a different one. The controllers themselves are separate, so the
    // comparison is between their managed objects.
    const auto first = ownShelf(TWBookMediaType);
    const auto second = ownShelf(TWBookMediaType);
    const auto movies = ownShelf(TWMovieMediaType);
    const auto friendsBooks = shelfOf(friendLibrary(), TWBookMediaType);
    ASSERT_TRUE(first->shelfManagedObject());
    EXPECT_EQ(first->shelfManagedObject(), second->shelfManagedObject()) << "fetched, not inserted again";
    EXPECT_NE(first->shelfManagedObject(), movies->shelfManagedObject());
    EXPECT_NE(first->shelfManagedObject(), friendsBooks->shelfManagedObject());
    EXPECT_TRUE(std::dynamic_pointer_cast<TWManagedAllMediaOfATypeShelf>(first->shelfManagedObject()));
    // The cast gives both sides the same pointer type; the object compared is still the library.
    EXPECT_EQ(first->shelfManagedObject()->rootShelf(), std::static_pointer_cast<TWManagedRootShelf>(document->library()));
    EXPECT_EQ(first->rootShelfManagedObject(), std::static_pointer_cast<TWManagedRootShelf>(document->library()));
}

TEST_F(TypeShelves, HoldsTheItemsOfItsTypeAndRootShelfAndKeepsTheirCount)
{
    const auto books = ownShelf(TWBookMediaType);
    const auto book = ownedItem(QStringLiteral("Emma"), TWBookMediaType);
    // Each of the next two items misses by one condition: the movie has the right root but the
    // wrong type, the friend's book the right type but the wrong root.
    ownedItem(QStringLiteral("Vertigo"), TWMovieMediaType);
    friendsItem(QStringLiteral("Persuasion"), TWBookMediaType);
    books->refreshMedia();
    // Has to stop the test on failure, because constFirst() may not be called on an empty list.
    ASSERT_EQ(books->media().size(), 1);
    EXPECT_EQ(books->media().constFirst(), std::static_pointer_cast<coredata::ManagedObject>(book));
    const auto shelfObject = std::dynamic_pointer_cast<TWManagedAllMediaOfATypeShelf>(books->shelfManagedObject());
    EXPECT_EQ(shelfObject->cachedMediaCountForOrdering(), 1);

    // The same shelf object is read again after this, which shows that the stored count follows
    // the contents from 1 to 2 and is not just set once.
    ownedItem(QStringLiteral("Middlemarch"), TWBookMediaType);
    books->refreshMedia();
    EXPECT_EQ(books->media().size(), 2);
    EXPECT_EQ(shelfObject->cachedMediaCountForOrdering(), 2);
}

// Opening a library must leave it unchanged: a shelf still reading its items in pieces has none yet, and writing
// that count would make every opening save, and write the real count once more when the items are in.
TEST_F(TypeShelves, WritesNoCountWhileItsItemsAreStillBeingRead)
{
    for (const char *title : {"Emma", "Middlemarch", "Persuasion"})
        ownedItem(QString::fromLatin1(title), TWBookMediaType);
    // Refreshing stores the count of 3 before the save, so the reopened library already holds the
    // right number and has no reason to change.
    ownShelf(TWBookMediaType)->refreshMedia();
    ASSERT_TRUE(context().save(nullptr));
    document->close();
    // Objects released with deleteLater() go only when their deferred delete events are delivered.
    // This delivers them now, so the old document's leftovers are gone before the next one opens.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const int threshold = appkit::ArrayController::fetchesInPiecesAbove();
    // The threshold is static and would carry over into later tests. The guard puts it back even
    // when an assertion leaves the test early.
    const auto restoreThreshold =
        qScopeGuard([threshold] { appkit::ArrayController::setFetchesInPiecesAbove(threshold); });
    // With a limit of 1, the three saved items are enough to be read in pieces.
    appkit::ArrayController::setFetchesInPiecesAbove(1);
    document = dynamic_cast<LibraryDocument *>(controller.openUntitledDocument(nullptr));
    ASSERT_NE(document, nullptr);
    const auto books = ownShelf(TWBookMediaType);
    // Without this check the test could pass on an ordinary fetch and prove nothing about reading
    // in pieces.
    ASSERT_TRUE(books->isFetchingMedia());
    // Checked twice: here a count of 0 might have been written too early, and after the loop the
    // real count might have been written again although it is already stored.
    EXPECT_FALSE(context().hasChanges());
    QElapsedTimer clock;
    clock.start();
    // The time limit turns a fetch that never ends into a failed count below instead of a hanging
    // test.
    while (books->isFetchingMedia() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(books->media().size(), 3);
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(TypeShelves, WantsToBeShownOnlyWhileItHasItemsAndSaysSo)
{
    const auto books = ownShelf(TWBookMediaType);
    books->refreshMedia();
    // Refreshed while empty first, so the observer added below sees the change from hidden to
    // shown.
    EXPECT_FALSE(books->wantsVisibilityWhenStatic());
    int changes = 0;
    const auto token = books->observe(QStringLiteral("wantsVisibilityWhenStatic"), {},
                                      [&changes](const foundation::KeyValueChange &) { ++changes; });
    ownedItem(QStringLiteral("Emma"), TWBookMediaType);
    books->refreshMedia();
    EXPECT_TRUE(books->wantsVisibilityWhenStatic());
    // At least one notification is required, not exactly one, so extra notifications do no harm.
    EXPECT_GE(changes, 1);
    // The observer writes to a local variable by reference, so it is ended before that variable
    // goes away.
    token->invalidate();
}

TEST_F(TypeShelves, OnlyTheUsersOwnLibraryOffersItsItemsForDeleteAndDuplicate)
{
    const auto book = ownedItem(QStringLiteral("Emma"), TWBookMediaType);
    const auto movie = ownedItem(QStringLiteral("Vertigo"), TWMovieMediaType);
    const auto books = ownShelf(TWBookMediaType);
    books->refreshMedia();
    // The movie belongs to the user too, so its absence from the answers comes from its not being
    // on this shelf, not from its owner.
    const TWMediaList both{book, movie};
    EXPECT_EQ(books->mediaThatCanBeDeletedInMedia(both), TWMediaList{book}) << "only the items on the shelf";
    EXPECT_EQ(books->mediaThatCanBeDuplicatedInMedia(both), TWMediaList{book});

    const auto friendsBook = friendsItem(QStringLiteral("Persuasion"), TWBookMediaType);
    const auto friendsBooks = shelfOf(friendLibrary(), TWBookMediaType);
    friendsBooks->refreshMedia();
    // Makes sure the friend's book really is on the shelf; otherwise the empty answers below could
    // merely mean that it was missing.
    ASSERT_EQ(friendsBooks->media().size(), 1);
    EXPECT_TRUE(friendsBooks->mediaThatCanBeDeletedInMedia({friendsBook}).isEmpty());
    EXPECT_TRUE(friendsBooks->mediaThatCanBeDuplicatedInMedia({friendsBook}).isEmpty());
}

TEST_F(TypeShelves, DragMasksOfTheUsersBooksShelf)
{
    const auto books = ownShelf(TWBookMediaType);
    // Of the five cases only the user's own movie gives a move. Each of the others changes
    // something about it: the type already fits, the owner is a friend, or there are just
    // attributes and no library item.
    const struct {
        const char *what;
        TWMediumAttributesPasteboardProxy proxy;
        TWDragOperationMask mask;
    } cases[] = {
        {"an own movie", TWMediumAttributesPasteboardProxy(ownedItem(QStringLiteral("Vertigo"), TWMovieMediaType)),
         TWDragOperationMove},
        {"an own book", TWMediumAttributesPasteboardProxy(ownedItem(QStringLiteral("Emma"), TWBookMediaType)),
         TWDragOperationNone},
        {"a friend's movie",
         TWMediumAttributesPasteboardProxy(friendsItem(QStringLiteral("Rope"), TWMovieMediaType)), TWDragOperationNone},
        // The drop only changes types; an item to be created would be refused after a copy cursor.
        {"attributes of a book", TWMediumAttributesPasteboardProxy(QVariantMap{{"title", "Emma"}, {"type", "Book"}}),
         TWDragOperationNone},
        {"attributes of a movie", TWMediumAttributesPasteboardProxy(QVariantMap{{"title", "Rope"}, {"type", "Movie"}}),
         TWDragOperationNone},
    };
    for (const auto &test : cases)
        EXPECT_EQ(books->dragOperationMaskForMediumPasteboardProxy(test.proxy), test.mask) << test.what;
}

// The user's own movie would be a valid move onto the user's Books shelf, so its refusal here
// comes from the shelf's root. The drop is tried as well as the mask, since acceptDrop could be
// reached without asking for the mask.
TEST_F(TypeShelves, AFriendsBooksShelfAcceptsNothing)
{
    const auto ownMovie = ownedItem(QStringLiteral("Vertigo"), TWMovieMediaType);
    const auto friendsMovie = friendsItem(QStringLiteral("Rope"), TWMovieMediaType);
    const auto friendsBooks = shelfOf(friendLibrary(), TWBookMediaType);
    for (const auto &medium : {ownMovie, friendsMovie})
        EXPECT_EQ(friendsBooks->dragOperationMaskForMediumPasteboardProxy(TWMediumAttributesPasteboardProxy(medium)),
                  TWDragOperationNone)
            << medium->title().toStdString();
    EXPECT_FALSE(drop(*friendsBooks, {itemOfLibrary(ownMovie), itemOfLibrary(friendsMovie)}));
    // A question would appear on the next turn of the event loop. Without this call the check
    // below would pass even if one had been queued.
    QCoreApplication::processEvents();
    EXPECT_FALSE(openQuestion());
    EXPECT_EQ(ownMovie->type(), TWMovieMediaType);
}

TEST_F(TypeShelves, DropsWithoutAnItemToChangeAreRefused)
{
    const auto books = ownShelf(TWBookMediaType);
    const auto book = ownedItem(QStringLiteral("Emma"), TWBookMediaType);
    const auto movie = ownedItem(QStringLiteral("Vertigo"), TWMovieMediaType);
    EXPECT_FALSE(drop(*books, {itemOfLibrary(book)})) << "already a book";
    EXPECT_FALSE(drop(*books, {itemWithAttributes(QStringLiteral("Emma"), TWBookMediaType)}));
    // This movie is accepted when a move is among the offered actions, as the next test shows, so
    // the missing move is the sole reason for the refusal.
    EXPECT_FALSE(drop(*books, {itemOfLibrary(movie)}, Qt::CopyAction | Qt::LinkAction)) << "the drag offers no move";
    QCoreApplication::processEvents();
    EXPECT_FALSE(openQuestion());
    EXPECT_EQ(movie->type(), TWMovieMediaType);
}

TEST_F(TypeShelves, AMovieDroppedOnBooksBecomesABookOnceConfirmedInOneUndoStep)
{
    const auto movie = ownedItem(QStringLiteral("Vertigo"), TWMovieMediaType);
    const auto books = ownShelf(TWBookMediaType);
    // Forgets the undo steps left by making the movie. The final canUndo() check then speaks for
    // the type change alone.
    undo().removeAllActions();

    EXPECT_TRUE(drop(*books, {itemOfLibrary(movie)}));
    EXPECT_FALSE(openQuestion()) << "asked on the next turn, after the drag has ended";
    QCoreApplication::processEvents();
    QMessageBox *alert = openQuestion();
    ASSERT_TRUE(alert);
    // A single item is named without a number and in the singular, while the target type is in the
    // plural; several items read "2 Movies".
    EXPECT_EQ(alert->text(), QStringLiteral("Change Movie into Books?"));
    EXPECT_TRUE(alert->informativeText().isEmpty());
    EXPECT_EQ(alert->buttons().size(), 2);
    ASSERT_TRUE(button(alert, QStringLiteral("Cancel")));
    // The confirming button is the default, so the Return key changes the type.
    EXPECT_EQ(static_cast<QAbstractButton *>(alert->defaultButton()), button(alert, QStringLiteral("Change Type")));
    EXPECT_EQ(movie->type(), TWMovieMediaType) << "nothing changes before the answer";

    answer(alert, QStringLiteral("Change Type"));
    EXPECT_EQ(movie->type(), TWBookMediaType);
    // The action name is the question without its question mark.
    EXPECT_EQ(undo().undoActionName(), QStringLiteral("Change Movie into Books"));
    undo().undo();
    EXPECT_EQ(movie->type(), TWMovieMediaType);
    // The history was empty before the drop, so one undo leaves nothing behind only if the whole
    // change was a single step.
    EXPECT_FALSE(undo().canUndo()) << "one step";
}

TEST_F(TypeShelves, CancellingTheQuestionChangesNothing)
{
    const auto movie = ownedItem(QStringLiteral("Vertigo"), TWMovieMediaType);
    const auto books = ownShelf(TWBookMediaType);
    undo().removeAllActions();
    ASSERT_TRUE(drop(*books, {itemOfLibrary(movie)}));
    QCoreApplication::processEvents();
    QMessageBox *alert = openQuestion();
    ASSERT_TRUE(alert);
    answer(alert, QStringLiteral("Cancel"));
    EXPECT_EQ(movie->type(), TWMovieMediaType);
    // Even the group opened by answer() must leave no step behind when nothing was changed inside
    // it.
    EXPECT_FALSE(undo().canUndo());
}

// Three items are dropped with the book between the two movies. The book is already of the shelf's
// type, so the question counts 2 and not 3, and the movies on both sides of it are still changed.
TEST_F(TypeShelves, SeveralItemsAreCountedAndItemsOfTheTypeLeftOut)
{
    const auto first = ownedItem(QStringLiteral("Vertigo"), TWMovieMediaType);
    const auto second = ownedItem(QStringLiteral("Rope"), TWMovieMediaType);
    const auto book = ownedItem(QStringLiteral("Emma"), TWBookMediaType);
    const auto books = ownShelf(TWBookMediaType);
    undo().removeAllActions();
    ASSERT_TRUE(drop(*books, {itemOfLibrary(first), itemOfLibrary(book), itemOfLibrary(second)}));
    QCoreApplication::processEvents();
    QMessageBox *alert = openQuestion();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Change 2 Movies into Books?"));
    answer(alert, QStringLiteral("Change Type"));
    EXPECT_EQ(first->type(), TWBookMediaType);
    EXPECT_EQ(second->type(), TWBookMediaType);
    EXPECT_EQ(undo().undoActionName(), QStringLiteral("Change 2 Movies into Books"));
    // One undo has to bring back both movies, not just the last one changed.
    undo().undo();
    EXPECT_EQ(first->type(), TWMovieMediaType);
    EXPECT_EQ(second->type(), TWMovieMediaType);
}

// The name passes through the shelf title, the question and the undo action name. In any of these
// a percent sign taken for a format placeholder would garble the text, so all three are compared
// in full, along with the stored type.
TEST_F(TypeShelves, APercentSignInTheTypeNameIsShownLiterally)
{
    // A type without a display name is shown by its own name.
    const QString type = QStringLiteral("50% Wool");
    const auto movie = ownedItem(QStringLiteral("Vertigo"), TWMovieMediaType);
    const auto wool = ownShelf(type);
    EXPECT_EQ(wool->title(), type);
    undo().removeAllActions();
    ASSERT_TRUE(drop(*wool, {itemOfLibrary(movie)}));
    QCoreApplication::processEvents();
    QMessageBox *alert = openQuestion();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Change Movie into 50% Wool?"));
    answer(alert, QStringLiteral("Change Type"));
    EXPECT_EQ(movie->type(), type);
    EXPECT_EQ(undo().undoActionName(), QStringLiteral("Change Movie into 50% Wool"));
}

TEST_F(TypeShelves, AQuestionForAClosedShelfIsNotAsked)
{
    const auto movie = ownedItem(QStringLiteral("Vertigo"), TWMovieMediaType);
    // Not const, because the test gives up its reference between the drop and the next event turn.
    auto books = ownShelf(TWBookMediaType);
    ASSERT_TRUE(drop(*books, {itemOfLibrary(movie)}));
    // Releases the shelf while its question is still waiting. The pending question must not keep
    // the shelf alive or use it once it is gone; it has to lapse, leaving the movie as it was.
    books.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(openQuestion());
    EXPECT_EQ(movie->type(), TWMovieMediaType);
}

} // namespace
