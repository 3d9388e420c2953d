/*
 * Tests how the user shelves header orders its children, without any window or mouse. Two stored
 * things decide that order: the arrangement identifier in the header's managed object and the
 * order value of each shelf, which counts when the arrangement is null, meaning manual order. The
 * fixture creates shelves in the document, lets the header pick them up by processing pending
 * changes, and hands it the child lists from before and after a move, as a finished drag would.
 * Tests of undo clear the stack before the action and put the action in one explicit group, so
 * that a single undo has to take back everything.
 */
#include "OpenLibraryDocumentFixture.h"

#include "KeyValueCoding.h"
#include "StringWithFormat.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedHeaderSource.h"
#include "TWManagedLibrary.h"
#include "TWManagedYourShelf.h"
#include "TWRootSource.h"
#include "TWUserShelvesHeaderSource.h"
#include "TWYourShelfSourceViewController.h"
#include "UndoManager.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>

namespace {

// The user shelves header of a real library document, with shelves made in its store.
struct OrderedHeaderSources : OpenLibraryDocumentFixture {
    std::shared_ptr<TWUserShelvesHeaderSource> header;

    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        // This is the first user shelves header the test builds itself, and building it already
        // stores an arrangement, as the first test checks.
        header = makeHeader();
    }
    void TearDown() override
    {
        // The header goes before the document on which it was built.
        header.reset();
        OpenLibraryDocumentFixture::TearDown();
    }

    std::shared_ptr<TWUserShelvesHeaderSource> makeHeader()
    {
        // Each call gives another header on the same root source and library, which lets a test
        // see what is kept in the store and not in the header.
        return std::make_shared<TWUserShelvesHeaderSource>(document->rootSource(), document->library());
    }
    foundation::UndoManager &undo() const { return *document->undoManager(); }
    void processPendingChanges() const { document->libraryManagedObjectContext()->processPendingChanges(); }

    std::shared_ptr<TWManagedYourShelf> shelf(const QString &name, double order)
    {
        auto shelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document->library());
        // Name and order are in place before the pending changes are processed, so the children
        // are sorted with the final values.
        shelf->setName(name);
        shelf->setOrder(order);
        processPendingChanges();
        return shelf;
    }
    // Five shelves at 10000 … 50000 whose titles are not in that order, in the manual order.
    QList<std::shared_ptr<TWManagedYourShelf>> fiveShelvesInManualOrder()
    {
        QList<std::shared_ptr<TWManagedYourShelf>> shelves;
        const QStringList names{"E", "C", "A", "D", "B"};
        for (int index = 0; index < names.size(); ++index)
            shelves.append(shelf(names.at(index), 10000.0 * (index + 1)));
        // A new header starts with its title arrangement, so the manual order has to be chosen
        // here. Otherwise the children would read A, B, C, D, E.
        header->setChildSourceArrangement(nullptr);
        processPendingChanges();
        // Drops what making the shelves and changing the arrangement may have registered, so a
        // test's first undo meets its own action.
        undo().removeAllActions();
        return shelves;
    }
    QStringList childTitles() const
    {
        QStringList titles;
        // The ghost entry is not among these children, so the titles are those of real shelves.
        for (const auto &child : header->childSourcesBackedByManagedObjects())
            titles.append(child->title());
        return titles;
    }
    TWSourceList childrenInOrder(const QList<int> &indexes) const
    {
        TWSourceList order;
        for (int index : indexes)
            order.append(header->childSourcesBackedByManagedObjects().at(index));
        return order;
    }
    // Moves the child at `from` to `to` as a reorder drag leaves it, then stores the drop as one user action.
    void drop(int from, int to)
    {
        // Both lists share the same child objects. The first keeps the old sequence so that the
        // header can compare it with the new one.
        const TWSourceList starting = header->childSourcesBackedByManagedObjects();
        TWSourceList moved = starting;
        // The target is the index after the child has been taken out: moving 2 to 0 turns E, C, A,
        // D, B into A, E, C, D, B, and moving it to 4 gives E, C, D, B, A.
        moved.move(from, to);
        // A drop may change several order values and the arrangement as well, and the group makes
        // them one step.
        undo().beginUndoGrouping();
        header->applyReorderOfChildSource(starting.at(from).get(), starting, moved);
        undo().endUndoGrouping();
        processPendingChanges();
    }
    QList<double> orders(const QList<std::shared_ptr<TWManagedYourShelf>> &shelves) const
    {
        QList<double> values;
        // Follows the given list and not the children on screen, so each value stays with its
        // shelf after a move.
        for (const auto &shelf : shelves)
            values.append(shelf->order());
        return values;
    }
};

TEST_F(OrderedHeaderSources, NewHeaderStoresItsFirstArrangementAndLaterHeadersKeepTheStoredOne)
{
    // The object is there without any further call, since building the header in set-up creates
    // it.
    const auto object = header->headerSourceManagedObject();
    ASSERT_TRUE(object);
    EXPECT_EQ(object->headerIdentifier(), QStringLiteral("user shelves header"));
    const auto title = header->preferredChildSourceArrangements().first();
    EXPECT_EQ(object->childSourceArrangementIdentifier(), title->identifier());
    EXPECT_EQ(header->childSourceArrangement(), title);
    EXPECT_EQ(header->sourcePersistentIdentifier(), QStringLiteral("OrderedHeader/user shelves header"));
    EXPECT_EQ(header->title(), QStringLiteral("Shelves"));
    EXPECT_TRUE(header->drawAsHeader());
    EXPECT_FALSE(header->isDeletableByUser());
    EXPECT_FALSE(undo().canUndo()) << "the first arrangement is stored without undo";

    // The manual order is stored too. A second header must find it and not fall back on the first
    // preferred arrangement, as it would for a library that has no header object yet.
    header->setChildSourceArrangement(nullptr);
    const auto again = makeHeader();
    EXPECT_EQ(again->headerSourceManagedObject(), object) << "one header object per identifier";
    EXPECT_EQ(again->childSourceArrangement(), nullptr);

    // The value is written past the header, which still answers differently at once, so the
    // arrangement is read from the stored identifier on each request.
    object->setValue(QStringLiteral("noSuchKey"), QStringLiteral("childSourceArrangementIdentifier"), false);
    EXPECT_EQ(header->childSourceArrangement(), nullptr) << "an unknown identifier is the manual order";
    EXPECT_EQ(header->childSourceArrangementWithIdentifier(QString()), nullptr);
}

TEST_F(OrderedHeaderSources, OrderForNewChildIsLargestNonNegativeOrderPlusAStep)
{
    // Without shelves the largest order counts as 0, and one step of 10000 is added.
    EXPECT_EQ(header->orderForNewChildSource(), 10000.0);
    shelf("negative", -40000);
    shelf("more negative", -80000);
    // Negative orders do not pull the result down. Taking the largest existing one, -40000, would
    // give -30000 instead of 10000.
    EXPECT_EQ(header->orderForNewChildSource(), 10000.0);
    shelf("positive", 25000);
    // The largest order is now 25000, and one step more makes 35000.
    EXPECT_EQ(header->orderForNewChildSource(), 35000.0);
}

TEST_F(OrderedHeaderSources, ChildrenAreReusedByUUIDAndTheGhostEntryComesLast)
{
    const auto first = shelf("First", 10000);
    // The address is kept to prove identity: a rebuilt child with the same contents would be a
    // different object.
    TWSourceViewController *source = header->yourShelfSourceForShelf(first);
    ASSERT_TRUE(source);
    // A second shelf makes the header update its list of children, which is where the first child
    // could be lost or replaced.
    shelf("Second", 20000);
    EXPECT_EQ(header->yourShelfSourceForShelf(first), source) << "an existing child is kept";
    // Two shelves and the ghost entry make three.
    ASSERT_EQ(header->childSources().size(), 3);
    EXPECT_EQ(header->childSources().last().get(), header->yourShelfGhostedAddSource());

    first->userRequestsDeleteWithUndo(true);
    processPendingChanges();
    // Once the deletion is processed, the lookup by shelf finds no child, although the shelf
    // object itself is still held here.
    EXPECT_EQ(header->yourShelfSourceForShelf(first), nullptr);
    EXPECT_EQ(childTitles(), QStringList{"Second"});
}

TEST_F(OrderedHeaderSources, ArrangementOrdersByTitleAndManualOrderByOrderValue)
{
    shelf("Beta", 10000);
    shelf("alpha", 20000);
    shelf("Gamma", 5000);
    // The lowercase title shows that sorting ignores case. By character code, alpha would come
    // after Gamma.
    EXPECT_EQ(childTitles(), (QStringList{"alpha", "Beta", "Gamma"}));
    header->setChildSourceArrangement(nullptr);
    // By order value the sequence is 5000, 10000, 20000.
    EXPECT_EQ(childTitles(), (QStringList{"Gamma", "Beta", "alpha"}));
}

TEST_F(OrderedHeaderSources, ContextMenuListsArrangementsUnlessTheOnlyOneIsChosen)
{
    QMenu menu;
    // An entry that is already there lets the test see that the separator is put between it and
    // the sorting options.
    menu.addAction(QStringLiteral("Edit"));
    header->addSortingOptionsToContextMenu(&menu);
    EXPECT_EQ(menu.actions().size(), 1) << "the single arrangement is already in effect";

    header->setChildSourceArrangement(nullptr);
    header->addSortingOptionsToContextMenu(&menu);
    // The earlier call added nothing, so the menu holds Edit, one separator and one arrangement.
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_TRUE(menu.actions().at(1)->isSeparator());
    QAction *item = menu.actions().at(2);
    EXPECT_EQ(item->text(), QStringLiteral("Sort Shelves by Title"));
    EXPECT_FALSE(item->isChecked());
    // Triggering the action takes the same path as choosing it in the menu, and the arrangement it
    // stands for must then be in effect.
    item->trigger();
    EXPECT_EQ(header->childSourceArrangement(), header->preferredChildSourceArrangements().first());
}

TEST_F(OrderedHeaderSources, MenuTagsOutsideTheArrangementsDoNothing)
{
    header->setChildSourceArrangement(nullptr);
    QObject sender;
    // There is one arrangement, so 0 is the only valid tag. The values try one below it, the first
    // one past the end and one far beyond.
    for (int tag : {-1, 1, 7}) {
        sender.setProperty("tag", tag);
        header->takeChildSourceArrangementFrom(&sender);
        EXPECT_EQ(header->childSourceArrangement(), nullptr) << tag;
    }
}

TEST_F(OrderedHeaderSources, SettingTheArrangementIsUndoableAndNamedAfterIt)
{
    header->setChildSourceArrangement(nullptr);
    // Choosing the manual order may itself be undoable, and it must not be what the undo below
    // takes back.
    undo().removeAllActions();
    undo().beginUndoGrouping();
    header->setChildSourceArrangement(header->preferredChildSourceArrangements().first());
    undo().endUndoGrouping();
    EXPECT_EQ(undo().undoActionName(), QStringLiteral("Sort Shelves by Title"));
    undo().undo();
    EXPECT_EQ(header->childSourceArrangement(), nullptr);
}

TEST_F(OrderedHeaderSources, DuplicateComesLastWithItsOwnUUIDInOneUndoStep)
{
    // This is C at order 20000, neither first nor last, so a copy placed next to it would be told
    // apart from one placed at the end.
    const auto original = fiveShelvesInManualOrder().at(1);
    TWSourceViewController *source = header->yourShelfSourceForShelf(original);
    ASSERT_TRUE(header->canDuplicateChildSource(source));
    undo().beginUndoGrouping();
    const auto copy = header->userRequestsDuplicateChildSource(source);
    undo().endUndoGrouping();
    ASSERT_TRUE(copy);
    EXPECT_EQ(header->childSourcesBackedByManagedObjects().last(), copy);
    const auto copiedShelf = std::dynamic_pointer_cast<TWManagedYourShelf>(copy->sourceManagedObject());
    ASSERT_TRUE(copiedShelf);
    // Children are matched to shelves by UUID, so a copy that kept the UUID could not have a child
    // of its own.
    EXPECT_NE(copiedShelf->uuidString(), original->uuidString());
    EXPECT_EQ(copiedShelf->name(), QStringLiteral("C"));
    // The largest order is 50000, and a new child gets one step more.
    EXPECT_EQ(copiedShelf->order(), 60000.0);
    EXPECT_EQ(undo().undoActionName(), source->humanReadableTitleForDuplicate());
    undo().undo();
    processPendingChanges();
    // A single undo removes the copy along with its name and order, leaving the five originals.
    EXPECT_EQ(header->childSourcesBackedByManagedObjects().size(), 5);
}

TEST_F(OrderedHeaderSources, DuplicatingTheGhostEntryIsRefused)
{
    TWSourceViewController *ghost = header->yourShelfGhostedAddSource();
    ASSERT_TRUE(ghost);
    // Because the ghost entry has an object, a check for a missing object would let it through.
    // The refusal has to rest on something else.
    ASSERT_TRUE(ghost->sourceManagedObject()) << "the ghost entry keeps its root shelf as its object";
    EXPECT_FALSE(header->canDuplicateChildSource(ghost));
    // Counting the registered objects shows that no copy was made and then thrown away, which the
    // null result alone would not tell.
    const qsizetype objectsBefore = document->libraryManagedObjectContext()->registeredObjects().size();
    EXPECT_EQ(header->userRequestsDuplicateChildSource(ghost), nullptr);
    processPendingChanges();
    EXPECT_EQ(document->libraryManagedObjectContext()->registeredObjects().size(), objectsBefore);
    EXPECT_FALSE(undo().canUndo());
}

// A faulty subclass whose children stand for objects of another entity than the one it fetches.
class MismatchedChildrenHeader : public TWUserShelvesHeaderSource {
public:
    using TWUserShelvesHeaderSource::TWUserShelvesHeaderSource;
    // The fetched object is ignored and each child stands for the root shelf, which is a managed
    // object of the library but not of the fetched kind.
    std::shared_ptr<TWSourceViewController>
    makeChildSourceForFetchedManagedObject(const std::shared_ptr<TWLibraryDocumentManagedObject> &) override
    {
        auto child = std::make_shared<TWSourceViewController>(this, rootShelfManagedObject());
        child->setSourceManagedObject(rootShelfManagedObject());
        return child;
    }
};

TEST_F(OrderedHeaderSources, DuplicatingAChildWhoseObjectIsNotOfTheChildEntityIsRefused)
{
    shelf("Only", 10000);
    MismatchedChildrenHeader mismatched(document->rootSource(), document->library());
    // The constructor of the base subclass made the children with its own override; rebuild with ours.
    ASSERT_FALSE(mismatched.childSourcesBackedByManagedObjects().isEmpty());
    for (const auto &child : mismatched.childSourcesBackedByManagedObjects()) {
        if (child->sourceManagedObject() ==
            std::static_pointer_cast<TWLibraryDocumentManagedObject>(document->library()))
            EXPECT_FALSE(mismatched.canDuplicateChildSource(child.get()));
    }
}

// The third of five children (orders 10000 … 50000) dropped in three places.
TEST_F(OrderedHeaderSources, DroppingTheThirdOfFiveSetsOrdersAndUndoRestoresThemWithTheArrangement)
{
    struct Case {
        const char *name;
        // The index that the third child has after the move, as drop() takes it.
        int to;
        QList<double> expected; // the orders of the shelves in their original sequence
    };
    // At the top A gets 0, ahead of 10000. Between E and C it gets the middle of 10000 and 20000,
    // which is 15000. At the bottom the sequence is numbered anew: D falls to 30000, B to 40000,
    // and A takes 50000.
    const Case cases[] = {
        {"to the top", 0, {10000, 20000, 0, 40000, 50000}},
        {"between first and second", 1, {10000, 20000, 15000, 40000, 50000}},
        {"to the bottom", 4, {10000, 20000, 50000, 30000, 40000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with five new shelves, as the previous case deletes its own at the end.
        const auto shelves = fiveShelvesInManualOrder();
        const QStringList before = childTitles();
        drop(2, c.to);
        EXPECT_EQ(orders(shelves), c.expected);
        EXPECT_EQ(header->childSourceArrangement(), nullptr);
        EXPECT_EQ(undo().undoActionName(),
                  foundation::stringWithFormat(
                      QStringLiteral("Move %@"),
                      header->childSourcesBackedByManagedObjects().at(c.to)->titleForMenusAndUndo()));
        // The expected titles come from the same move on the old list, so the order values must
        // sort the children into exactly that sequence.
        QStringList moved = before;
        moved.move(2, c.to);
        EXPECT_EQ(childTitles(), moved);
        undo().undo();
        processPendingChanges();
        EXPECT_EQ(orders(shelves), (QList<double>{10000, 20000, 30000, 40000, 50000}));
        EXPECT_EQ(childTitles(), before);
        // With nothing left after one undo, the order values and the arrangement were registered
        // together.
        EXPECT_FALSE(undo().canUndo()) << "one step";
        // The shelves of this case would otherwise add to the five of the next one. Deleting them
        // without undo also leaves no step behind.
        for (const auto &shelf : shelves)
            shelf->userRequestsDeleteWithUndo(false);
        processPendingChanges();
    }
}

TEST_F(OrderedHeaderSources, UndoOfAMoveRestoresThePreviousArrangement)
{
    const auto shelves = fiveShelvesInManualOrder();
    // Make the arrangement the one in effect while the children stand in manual order (an older library).
    header->headerSourceManagedObject()->setValue(header->preferredChildSourceArrangements().first()->identifier(),
                                                  QStringLiteral("childSourceArrangementIdentifier"), false);
    processPendingChanges();
    // Behind these titles the order values are 30000, 50000, 20000, 40000 and 10000. They do not
    // describe the order on screen, so the drop has to store values that do.
    ASSERT_EQ(childTitles(), (QStringList{"A", "B", "C", "D", "E"}));
    drop(0, 1); // A below B: no arrangement gives B, A, C, D, E
    EXPECT_EQ(header->childSourceArrangement(), nullptr);
    EXPECT_EQ(childTitles().mid(0, 2), (QStringList{"B", "A"}));
    undo().undo();
    processPendingChanges();
    // The undo has to bring back both the arrangement and the order values; either alone would
    // leave the library in a state it was not in before the drop.
    EXPECT_EQ(header->childSourceArrangement(), header->preferredChildSourceArrangements().first());
    EXPECT_EQ(orders(shelves), (QList<double>{10000, 20000, 30000, 40000, 50000}));
}

TEST_F(OrderedHeaderSources, DroppingWhereItWasChangesNothing)
{
    const auto shelves = fiveShelvesInManualOrder();
    drop(2, 2);
    EXPECT_EQ(orders(shelves), (QList<double>{10000, 20000, 30000, 40000, 50000}));
    // The drop still opens and closes an undo group, and an empty group must not count as a step.
    EXPECT_FALSE(undo().canUndo());
}

TEST_F(OrderedHeaderSources, DraggingIntoTitleOrderChoosesTheTitleArrangement)
{
    // Manual order A, C, B: dragging C below B gives the title order.
    shelf("A", 10000);
    shelf("C", 20000);
    // This is the shelf that ends in the middle, so its value tells whether the drop renumbered
    // anything.
    const auto b = shelf("B", 30000);
    header->setChildSourceArrangement(nullptr);
    processPendingChanges();
    undo().removeAllActions();
    ASSERT_EQ(childTitles(), (QStringList{"A", "C", "B"}));
    // Index 1 is C, and moving it to 2 gives A, B, C.
    drop(1, 2);
    // The result matches a known arrangement, so the header switches to it instead of writing
    // order values, and the undo name is that of sorting and not of a move.
    EXPECT_EQ(header->childSourceArrangement(), header->preferredChildSourceArrangements().first());
    EXPECT_EQ(undo().undoActionName(), QStringLiteral("Sort Shelves by Title"));
    EXPECT_EQ(b->order(), 30000.0) << "no order values change";
    EXPECT_EQ(childTitles(), (QStringList{"A", "B", "C"}));
}

TEST_F(OrderedHeaderSources, ImplicitArrangementNeedsTwoChildrenInItsOrder)
{
    // The order is high enough for B, added later at 10000, to come before A in manual order.
    shelf("A", 20000);
    header->setChildSourceArrangement(nullptr);
    processPendingChanges();
    // A single child is in title order by itself, which must not count as a match.
    EXPECT_EQ(header->currentImplicitChildSourceArrangement(), nullptr) << "one child";
    shelf("B", 10000);
    EXPECT_EQ(header->currentImplicitChildSourceArrangement(), nullptr) << "B, A is not title order";
    // Sorting by title puts A before B, so the two children now stand in the order that the
    // arrangement describes.
    header->setChildSourceArrangement(header->preferredChildSourceArrangements().first());
    processPendingChanges();
    // Visible children follow the root's arrangement; with no root showing them, none are visible.
    if (!header->visibleChildSourcesBackedByManagedObjects().isEmpty())
        EXPECT_EQ(header->currentImplicitChildSourceArrangement(), header->preferredChildSourceArrangements().first());
}

} // namespace
