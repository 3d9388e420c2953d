// The root source's tree, the outline model it feeds, lookup by identifier, the context menu and the visible
// titles notification.
#include "TWRootSourceTestSupport.h"

#include "../../Platform/AppKit/ModelTestSupport.h"

#include "NotificationCenter.h"
#include "TWLibraryHeaderSource.h"
#include "TWUserShelvesHeaderSource.h"
#include "UndoManager.h"

#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

namespace {

using RootSourceTree = RootSourceFixture;

// Walks the model depth first by calling itself with the index of each row. A child title comes
// back with the indent of its own level already on it and gains two more spaces here, so a row two
// levels below the start carries four. The consistency test builds the same format from the source
// tree and compares the two lists.
QStringList rowTitles(const QAbstractItemModel &model, const QModelIndex &parent = {})
{
    QStringList titles;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        titles.append(index.data().toString());
        for (const QString &child : rowTitles(model, index))
            titles.append(QStringLiteral("  ") + child);
    }
    return titles;
}

// Compares addresses rather than titles, so the headers have to be the very objects the root hands
// out through its accessors, in this order.
TEST_F(RootSourceTree, ChildrenAreTheFourHeadersInOrderAndEmptyHeadersHaveNoRow)
{
    const TWSourceList &children = root->childSources();
    ASSERT_EQ(children.size(), 4);
    EXPECT_EQ(children[0].get(), root->libraryHeaderSource());
    EXPECT_EQ(children[1].get(), root->userShelvesHeaderSource());
    EXPECT_EQ(children[2].get(), root->publishHeaderSource());
    EXPECT_EQ(children[3].get(), root->friendsHeaderSource());
    EXPECT_EQ(root->sourcePersistentIdentifier(), QStringLiteral("[ROOT]"));
    EXPECT_EQ(root->title(), QStringLiteral("[ROOT]"));
    EXPECT_FALSE(root->hasView());
    // The root's path is a present but empty list: it is the start of every path. An empty
    // optional would be a different answer and fails here.
    EXPECT_EQ(root->visibleIndexPath(), std::optional<QList<int>>(QList<int>{}));

    // The third header has no child: no row for it.
    EXPECT_FALSE(indexOf(header()).isValid());
    // One child is enough to bring the header's row into being, and it holds exactly that child.
    shelves(1);
    EXPECT_TRUE(indexOf(header()).isValid());
    EXPECT_EQ(model()->rowCount(indexOf(header())), 1);
    // Rows answer their sources and the root is the invalid index.
    EXPECT_EQ(root->sourceForItem({}), root);
    EXPECT_EQ(root->sourceForItem(indexOf(header())), header());
    EXPECT_EQ(root->sourceAtRow(root->rowForSource(header())), header());
    // The root is the invalid index, so it has no row number and answers -1, not 0, which would be
    // the first header.
    EXPECT_EQ(root->rowForSource(root), -1);
}

// With all four headers showing rows (the second through its "add" entry in editing mode), the model is sound.
TEST_F(RootSourceTree, ModelIsSoundWithAllFourHeadersShown)
{
    // Created before the first change so that the insertions, the switch to editing mode and the
    // removals all happen under its eye; its reports are read at the very end.
    CheckedModel checked(model());
    shelves(2);
    root->friendsHeaderSource()->setChildSources(
        {std::make_shared<FakeSource>(root->friendsHeaderSource(), QStringLiteral("friend"))});
    root->setEditing(true, true);
    settle();
    QStringList headers;
    for (int row = 0; row < model()->rowCount(); ++row)
        headers.append(root->sourceForItem(model()->index(row, 0))->sourcePersistentIdentifier());
    EXPECT_EQ(headers.size(), 4) << headers.join(u',').toStdString();
    // The size check above does not stop the test, so value() is used: with too few rows it gives
    // an empty string and a failed comparison instead of an index out of range.
    EXPECT_EQ(headers.value(2), QStringLiteral("OrderedHeader/publish sites header"));
    EXPECT_EQ(headers.value(3), QStringLiteral("OrderedHeader/friends header"));
    // Going back to fewer rows is part of the check: leaving editing mode and emptying the header
    // both take place before the reports are read.
    root->setEditing(false);
    root->friendsHeaderSource()->setChildSources({});
    settle();
    EXPECT_TRUE(checked.reports().isEmpty()) << checked.reports().join(u'\n').toStdString();
}

// Uses no fixture, so there is neither a document nor an outline view. The headers must still be
// built, lookup must work, and switching editing mode on and off must get by without either.
TEST(RootSourceWithoutDocument, HasItsFourHeadersAndDisplaysNothingSelectable)
{
    auto root = std::make_shared<TWRootSource>(nullptr);
    EXPECT_EQ(root->childSources().size(), 4);
    EXPECT_EQ(root->sourceWithPersistentIdentifier(QStringLiteral("[ROOT]")), root.get());
    root->setEditing(true);
    root->setEditing(false);
    EXPECT_FALSE(root->isEditing());
}

// The Hidden kind refuses visibility in both modes, so its source has no row, yet the lookup must
// still reach it. An identifier that belongs to no source gives null.
TEST_F(RootSourceTree, SourcesAreFoundByPersistentIdentifierShownOrNot)
{
    auto hidden = fake(QStringLiteral("off"), FakeSource::Kind::Hidden);
    header()->setChildSources({hidden});
    struct Case {
        QString identifier;
        TWSourceViewController *expected;
    };
    const Case cases[] = {
        {QStringLiteral("[ROOT]"), root},
        {QString(), nullptr},
        {QStringLiteral(""), nullptr},
        {QStringLiteral("no such source"), nullptr},
        {QStringLiteral("OrderedHeader/publish sites header"), root->publishHeaderSource()},
        {QStringLiteral("OrderedHeader/friends header"), root->friendsHeaderSource()},
        {QStringLiteral("Fake/off"), hidden.get()},
    };
    for (const Case &test : cases)
        EXPECT_EQ(root->sourceWithPersistentIdentifier(test.identifier), test.expected)
            << test.identifier.toStdString();
    EXPECT_FALSE(indexOf(hidden.get()).isValid()) << "switched off, so not shown";
}

// Adding, renaming, reordering, deleting and undoing shelves: every step keeps the model consistent, and the rows
// always equal the visible tree.
TEST_F(RootSourceTree, ModelStaysConsistentWhileShelvesChangeAndChangesAreUndone)
{
    CheckedModel checked(model());
    foundation::UndoManager &undo = *document->undoManager();
    // With grouping by event off, the begin and end calls in the change helper alone decide what
    // one undo covers. The count of four undos below rests on that.
    undo.setGroupsByEvent(false);
    auto expectRowsEqualTree = [&] {
        QStringList tree;
        // Held in a std::function because the lambda has to call itself. The indent is two spaces
        // per level, as in rowTitles.
        std::function<void(const TWSourceViewController *, int)> walk = [&](const TWSourceViewController *s, int d) {
            for (const auto &child : s->visibleChildSources()) {
                tree.append(QString(d * 2, u' ') + child->title());
                walk(child.get(), d + 1);
            }
        };
        walk(root, 0);
        EXPECT_EQ(rowTitles(*model()), tree);
    };
    // Every change registers its inverse, as the shelf commands do.
    auto change = [&](const TWSourceList &children) {
        // Copied by value, since the undo closure runs long after this call. The closure sets the
        // old list directly instead of going through this helper, so an undo registers no further
        // step and the loop below comes to an end.
        const TWSourceList before = header()->childSources();
        undo.beginUndoGrouping();
        undo.registerUndoWithTarget(header(), [this, before] { header()->setChildSources(before); });
        undo.endUndoGrouping();
        header()->setChildSources(children);
        settle();
        expectRowsEqualTree();
    };

    // Set without the helper, so this step is not undoable. Undoing everything therefore ends at
    // these three shelves, not at an empty header.
    TWSourceList list = shelves(3);
    expectRowsEqualTree();
    auto added = shelf(QStringLiteral("added"));
    change({list[0], added, list[1], list[2]});
    // The rename is not registered with the undo manager, so it adds no step to the count and the
    // shelf keeps its new title while the lists are undone.
    added->setTitle(QStringLiteral("renamed"));
    const QModelIndex renamed = indexOf(added.get());
    EXPECT_EQ(renamed.data().toString(), QStringLiteral("renamed"));
    // From s0, renamed, s1, s2 to s2, s0, renamed, s1. The next two changes drop s0 and s1
    // together and then empty the header, which takes the header's own row away as well.
    change({list[2], list[0], added, list[1]});
    change({list[2], added});
    change({});

    int undone = 0;
    while (undo.canUndo()) {
        // One undo is one batch of row updates.
        int batches = 0;
        // Connected anew for each undo and cut off again before settle(), so only batches ended by
        // the undo itself are counted. The lambda refers to a counter local to this pass of the
        // loop, so the connection must not outlast it.
        auto connection = QObject::connect(model(), &TWSourceListOutlineModel::updatesDidEnd, [&] { ++batches; });
        undo.undo();
        QObject::disconnect(connection);
        settle();
        expectRowsEqualTree();
        EXPECT_EQ(batches, 1);
        EXPECT_EQ(model()->nestedUpdatesCount(), 0);
        ++undone;
    }
    EXPECT_EQ(undone, 4);
    // The lists hold shared pointers, so this demands the same shelf objects in the same order,
    // not just equal titles.
    EXPECT_EQ(header()->childSources(), list);
    EXPECT_TRUE(checked.reports().isEmpty()) << checked.reports().join(u'\n').toStdString();
}

// A new shelf is one insertion under its header with the ordinary animation, a reorder one move; the other
// headers hear nothing.
TEST_F(RootSourceTree, ChangesUnderOneHeaderTouchOnlyThatHeadersRows)
{
    TWSourceList list = shelves(4);
    // Lets the changes from the four shelves finish before the recorders below are connected, so
    // that they log only the two steps under test.
    settle();
    QStringList operations;
    QObject::connect(model(), &QAbstractItemModel::rowsInserted, model(), [&](const QModelIndex &parent, int a, int b) {
        // The animation options are written in base 16, so the 31 expected below is 0x31. Reading
        // them inside the signal handler checks the value in force during the insertion.
        operations.append(QStringLiteral("insert %1 %2-%3 %4")
                              .arg(root->sourceForItem(parent)->title())
                              .arg(a)
                              .arg(b)
                              .arg(model()->rowAnimationOptions(), 0, 16));
    });
    QObject::connect(
        model(), &QAbstractItemModel::rowsMoved, model(),
        [&](const QModelIndex &parent, int a, int b, const QModelIndex &, int to) {
            operations.append(
                QStringLiteral("move %1 %2-%3 %4").arg(root->sourceForItem(parent)->title()).arg(a).arg(b).arg(to));
        });
    // Removals are logged too, so a reorder carried out as a removal and an insertion would show
    // up as extra entries.
    QObject::connect(model(), &QAbstractItemModel::rowsRemoved, model(),
                     [&](const QModelIndex &, int, int) { operations.append(QStringLiteral("remove")); });
    auto inserted = shelf(QStringLiteral("new"));
    header()->setChildSources({list[0], list[1], inserted, list[2], list[3]});
    // The rows were s0, s1, new, s2, s3. Moving s2 to the front takes row 3 to row 0, hence "move
    // 3-3 0" and nothing for the shelves that merely shift down.
    header()->setChildSources({list[2], list[0], list[1], inserted, list[3]});
    const QString title = header()->title();
    EXPECT_EQ(operations,
              (QStringList{QStringLiteral("insert %1 2-2 31").arg(title), QStringLiteral("move %1 3-3 0").arg(title)}));
}

TEST_F(RootSourceTree, RenamingAVisibleSourcePostsTheTitlesNotificationOncePerChange)
{
    TWSourceList list = shelves(2);
    int posts = 0;
    auto &center = foundation::NotificationCenter::defaultCenter();
    // The observer is limited to notifications sent by this root.
    const auto token = center.addObserver(QStringLiteral("TWRootFlattenedVisibleSourceTitlesDidChange"), root,
                                          [&](const foundation::Notification &) { ++posts; });
    list[1]->setTitle(QStringLiteral("Books"));
    EXPECT_EQ(posts, 1);
    list[1]->setTitle(QStringLiteral("100% Books"));
    EXPECT_EQ(posts, 2);
    // A new visible list announces every visible source once.
    posts = 0;
    header()->setChildSources({list[1]});
    // The size is read after the change, so it counts the shelves left under the header together
    // with every other visible source.
    EXPECT_EQ(posts, root->flattenedVisibleChildSources().size());
    // The centre is shared by the whole process and the callback refers to a local counter, so the
    // observer has to go before the test returns.
    center.removeObserver(token);
}

// Posts the notifications by hand, with no undo taking place, so the count after each one can be
// read. Each "will" opens one batch and the matching "did" closes it.
TEST_F(RootSourceTree, UndoAndRedoAreOneBatchOfRowUpdates)
{
    auto &center = foundation::NotificationCenter::defaultCenter();
    const void *undoManager = document->undoManager();
    center.postNotification(foundation::UndoManagerWillUndoChangeNotification, undoManager);
    EXPECT_EQ(model()->nestedUpdatesCount(), 1);
    EXPECT_EQ(outlineView->nestedUpdatesCount(), 1);
    center.postNotification(foundation::UndoManagerDidUndoChangeNotification, undoManager);
    EXPECT_EQ(model()->nestedUpdatesCount(), 0);
    center.postNotification(foundation::UndoManagerWillRedoChangeNotification, undoManager);
    EXPECT_EQ(model()->nestedUpdatesCount(), 1);
    center.postNotification(foundation::UndoManagerDidRedoChangeNotification, undoManager);
    EXPECT_EQ(model()->nestedUpdatesCount(), 0);
    // Other notifications of the undo manager, or of another one, change nothing.
    center.postNotification(foundation::UndoManagerDidOpenUndoGroupNotification, undoManager);
    // The test's own address serves as a different sender, so this "will undo" must not open a
    // batch that nothing would close.
    center.postNotification(foundation::UndoManagerWillUndoChangeNotification, this);
    EXPECT_EQ(model()->nestedUpdatesCount(), 0);
}

QStringList menuTitles(const QMenu &menu)
{
    QStringList titles;
    for (const QAction *item : menu.actions())
        titles.append(item->isSeparator() ? QStringLiteral("-") : item->text());
    return titles;
}

TEST_F(RootSourceTree, ContextMenuOfAnUnselectedHeaderIsEmptyAndOfAShelfSelectsItFirst)
{
    TWSourceList list = shelves(2);
    root->selectSource(list[0].get());
    QMenu menu;

    // The header is not the displayed source, so the menu stays empty and the selection remains on
    // the first shelf.
    root->menuNeedsUpdate(&menu, indexOf(header()));
    EXPECT_TRUE(menu.actions().isEmpty());
    EXPECT_EQ(root->sourceForDisplay(), list[0].get());

    root->menuNeedsUpdate(&menu, indexOf(list[1].get()));
    EXPECT_EQ(root->sourceForDisplay(), list[1].get());
    const QStringList titles = menuTitles(menu);
    ASSERT_GE(titles.size(), 2);
    // Cuts the titles at the first separator, so value(1) is the entry right after it. If nothing
    // follows, value() gives an empty string and the check fails cleanly.
    EXPECT_EQ(titles.mid(titles.indexOf(QStringLiteral("-"))).value(1), QStringLiteral("New Shelf"));

    // Without a clicked row: the displayed source's commands and "New Shelf", no sorting choices.
    root->menuNeedsUpdate(&menu, {});
    EXPECT_EQ(menuTitles(menu).constLast(), QStringLiteral("New Shelf"));
    // The view's own menu is the root's.
    EXPECT_EQ(outlineView->menu(), root->contextMenu());
}

TEST_F(RootSourceTree, EditableSourceOffersEditOnlyOutsideEditingMode)
{
    auto editable = fake(QStringLiteral("editable"), FakeSource::Kind::Editable);
    header()->setChildSources({editable});
    // The Editable kind names the popover class that the fixture registers, and it is visible in
    // both modes, so the same row can be asked for its menu before and after the switch.
    root->selectSource(editable.get());
    QMenu menu;
    root->menuNeedsUpdate(&menu, indexOf(editable.get()));
    EXPECT_EQ(menuTitles(menu).value(0), editable->humanReadableTitleForEditSource());
    root->setEditing(true);
    root->menuNeedsUpdate(&menu, indexOf(editable.get()));
    EXPECT_FALSE(menuTitles(menu).contains(editable->humanReadableTitleForEditSource()));
}

} // namespace
