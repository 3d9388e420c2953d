// The root source over the real user-shelves header: shelves made, renamed, reordered by drag, deleted and the
// steps undone, with the outline model checked at every step, and the selection after deleting shelves.
#include "TWRootSourceTestSupport.h"

#include "../../Platform/AppKit/ModelTestSupport.h"

#include "TWLibraryHeaderSource.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedYourShelf.h"
#include "TWUserShelvesHeaderSource.h"
#include "TWYourShelfSourceViewController.h"
#include "UndoManager.h"

#include <gtest/gtest.h>

namespace {

struct RootSourceUserShelves : RootSourceFixture {
    TWUserShelvesHeaderSource *shelvesHeader() const { return root->userShelvesHeaderSource(); }
    foundation::UndoManager &undo() const { return *document->undoManager(); }
    void processPendingChanges() const { document->libraryManagedObjectContext()->processPendingChanges(); }

    // One user action: grouped for undo, then the store's changes are delivered.
    void step(const std::function<void()> &action)
    {
        undo().beginUndoGrouping();
        action();
        // The store registers its undo when it processes the changes: still inside the step's group.
        processPendingChanges();
        undo().endUndoGrouping();
        settle();
    }

    std::shared_ptr<TWManagedYourShelf> makeShelf(const QString &name)
    {
        std::shared_ptr<TWManagedYourShelf> shelf;
        step([&] {
            shelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document->library());
            shelf->setName(name);
            shelf->setOrder(shelvesHeader()->orderForNewChildSource());
            // As the "New Shelf" entry does: undoing the creation deletes the shelf.
            undo().registerUndoWithTarget(shelf.get(), [shelf] { shelf->userRequestsDeleteWithUndo(true); });
        });
        return shelf;
    }

    TWSourceViewController *sourceOf(const std::shared_ptr<TWManagedYourShelf> &shelf) const
    {
        return shelvesHeader()->yourShelfSourceForShelf(shelf);
    }

    QStringList rows(const QModelIndex &parent = {}) const
    {
        QStringList titles;
        for (int row = 0; row < model()->rowCount(parent); ++row) {
            const QModelIndex index = model()->index(row, 0, parent);
            titles.append(index.data().toString());
            for (const QString &child : rows(index))
                titles.append(QStringLiteral("  ") + child);
        }
        return titles;
    }
    QStringList visibleTree() const
    {
        QStringList titles;
        std::function<void(const TWSourceViewController *, const QString &)> walk =
            [&](const TWSourceViewController *source, const QString &indent) {
                for (const auto &child : source->visibleChildSources()) {
                    titles.append(indent + child->title());
                    walk(child.get(), indent + QStringLiteral("  "));
                }
            };
        walk(root, QString());
        return titles;
    }
};

TEST_F(RootSourceUserShelves, ModelTesterPassesWhileShelvesAreAddedRenamedReorderedDeletedAndUndone)
{
    CheckedModel checked(model());
    // Each step is its own undo group, as each is its own user action.
    undo().setGroupsByEvent(false);
    while (undo().groupingLevel() > 0)
        undo().endUndoGrouping();
    undo().removeAllActions();
    QList<std::shared_ptr<TWManagedYourShelf>> shelves;
    for (const QString &name : {QStringLiteral("Books"), QStringLiteral("Films"), QStringLiteral("Games")})
        shelves.append(makeShelf(name));
    ASSERT_EQ(shelvesHeader()->childSourcesBackedByManagedObjects().size(), 3);
    EXPECT_EQ(rows(), visibleTree());

    step([&] { shelves[1]->setValue(QStringLiteral("100% Films"), QStringLiteral("name"), true); });
    EXPECT_EQ(rows(), visibleTree());
    EXPECT_TRUE(rows().contains(QStringLiteral("  100% Films")));

    step([&] {
        const TWSourceList starting = shelvesHeader()->childSourcesBackedByManagedObjects();
        TWSourceList moved = starting;
        moved.move(2, 0);
        shelvesHeader()->applyReorderOfChildSource(starting.at(2).get(), starting, moved);
    });
    EXPECT_EQ(rows(), visibleTree());

    step([&] { EXPECT_TRUE(shelves[0]->userRequestsDeleteWithUndo(true)); });
    EXPECT_EQ(rows(), visibleTree());
    EXPECT_EQ(shelvesHeader()->childSourcesBackedByManagedObjects().size(), 2);

    int undone = 0;
    while (undo().canUndo() && undone < 10) {
        undo().undo();
        processPendingChanges();
        settle();
        EXPECT_EQ(rows(), visibleTree()) << "after undo " << undone;
        if (undone == 0)
            EXPECT_EQ(shelvesHeader()->childSourcesBackedByManagedObjects().size(), 3) << "the deleted shelf is back";
        EXPECT_EQ(model()->nestedUpdatesCount(), 0);
        ++undone;
    }
    EXPECT_EQ(undone, 6) << "three shelves made, one renamed, one move, one deletion";
    EXPECT_TRUE(checked.reports().isEmpty()) << checked.reports().join(u'\n').toStdString();
}

// Five shelves, the third selected: deleting it selects the former fourth; deleting the last selects the one
// before; deleting all of them selects the library's first source.
TEST_F(RootSourceUserShelves, DeletingSelectedShelvesSelectsTheNearestRemainingOne)
{
    QList<std::shared_ptr<TWManagedYourShelf>> shelves;
    for (int i = 0; i < 5; ++i)
        shelves.append(makeShelf(QStringLiteral("Shelf %1").arg(i)));
    root->selectSource(sourceOf(shelves[2]));
    ASSERT_EQ(root->sourceForDisplay(), sourceOf(shelves[2]));

    step([&] { document->libraryManagedObjectContext()->deleteObject(shelves[2]); });
    EXPECT_EQ(root->sourceForDisplay(), sourceOf(shelves[3]));

    root->selectSource(sourceOf(shelves[4]));
    step([&] { document->libraryManagedObjectContext()->deleteObject(shelves[4]); });
    EXPECT_EQ(root->sourceForDisplay(), sourceOf(shelves[3]));

    step([&] {
        for (int i : {0, 1, 3})
            document->libraryManagedObjectContext()->deleteObject(shelves[i]);
    });
    EXPECT_EQ(root->sourceForDisplay(), root->libraryHeaderSource()->visibleChildSources().value(0).get());
}

} // namespace
