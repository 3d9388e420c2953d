/*
 * Tests how a table turns new content from an array controller into row changes. On each change
 * the table compares the identities of the new objects with those of its last reload, then either
 * moves, inserts or removes single rows or reloads plainly. RecordingTable notes which of these
 * hooks ran and passes each call on, so the model really changes and its signals can be checked
 * too. A model tester watches the model throughout. The query for a running import is static,
 * shared by all tables, and is reset after each test.
 */
#include "TWAnimatedVisibleRowRangeTableView.h"

#include "ArrayController.h"
#include "KeyValueCoding.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"

#include <QtCore/QRandomGenerator>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QLabel>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Qt 6.4 compares empty lists of plain values with memcmp on null pointers, which the sanitizers reject.
template <typename T>
std::vector<T> asVector(const QList<T> &list)
{
    return {list.cbegin(), list.cend()};
}

using Table = TWAnimatedVisibleRowRangeTableView;

// Makes one string object per character, so "ABC" gives three rows and "" an empty list. Strings
// are told apart by value, so an A made in one call is the same row as an A made in another.
QVariantList letters(const QString &text)
{
    QVariantList objects;
    for (const QChar letter : text)
        objects.append(QString(letter));
    return objects;
}

// Remembers how the table was asked to change its rows, and what the views of removed rows held at that moment.
class RecordingTable : public Table {
public:
    // These grow with each call until clearRecords() empties them, so they can cover one reload or
    // many.
    QList<std::pair<int, int>> moves;
    QList<int> inserted;
    QList<int> removed;
    RowAnimationOptions insertOptions;
    RowAnimationOptions removeOptions;
    QVariantList objectValuesOfRemovedRowViews;
    int plainReloads = 0;

protected:
    void reloadRowsWithoutAnimation(const QVariantList &content) override
    {
        ++plainReloads;
        Table::reloadRowsWithoutAnimation(content);
    }
    void moveRowAtIndex(int oldIndex, int newIndex) override
    {
        moves.append({oldIndex, newIndex});
        Table::moveRowAtIndex(oldIndex, newIndex);
    }
    void insertRowsAtIndexes(const QList<int> &indexes, const QVariantList &content,
                             RowAnimationOptions options) override
    {
        // Indexes from several calls add up in one list, while the options keep just those of the
        // last call. The same holds for removals.
        inserted += indexes;
        insertOptions = options;
        Table::insertRowsAtIndexes(indexes, content, options);
    }
    void removeRowsAtIndexes(const QList<int> &indexes, RowAnimationOptions options) override
    {
        removed += indexes;
        removeOptions = options;
        // Has to run before the call to the base class: once the rows are gone, their indexes no
        // longer lead to the views being removed.
        for (const int row : indexes) {
            if (QWidget *view = indexWidget(model()->index(row, 0)))
                objectValuesOfRemovedRowViews.append(view->property("objectValue"));
        }
        Table::removeRowsAtIndexes(indexes, options);
    }
};

class TWAnimatedVisibleRowRangeTableViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller = std::make_unique<appkit::ArrayController>();
        table = std::make_unique<RecordingTable>();
        tester = std::make_unique<QAbstractItemModelTester>(table->model(),
                                                            QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    // The query outlives the table, and a test may have set one that refers to its own local
    // variable.
    void TearDown() override { Table::setImportRunningQuery({}); }

    // Sets the starting content and forgets the reloads this causes, so that the records cover
    // just what the test does next. It may be called repeatedly on the same table.
    void bindTo(const QVariantList &content)
    {
        controller->setContent(content);
        table->bindContent(controller.get(), QStringLiteral("arrangedObjects"));
        clearRecords();
    }
    void clearRecords()
    {
        table->moves.clear();
        table->inserted.clear();
        table->removed.clear();
        table->insertOptions = {};
        table->removeOptions = {};
        table->objectValuesOfRemovedRowViews.clear();
        table->plainReloads = 0;
    }
    // Reads the objects back from the model, so checks compare what the table holds and not what
    // it was given.
    QVariantList rows() const
    {
        QVariantList objects;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            objects.append(table->model()->index(row, 0).data(appkit::ArrayController::ObjectRole));
        return objects;
    }

    // Members are destroyed in reverse order: the tester goes before the model it watches, and the
    // table before the controller it is bound to.
    std::unique_ptr<appkit::ArrayController> controller;
    std::unique_ptr<RecordingTable> table;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace

TEST_F(TWAnimatedVisibleRowRangeTableViewTest, FirstReloadIsPlain)
{
    // No value means that there has been no reload yet, which is different from a reload with
    // empty content.
    EXPECT_FALSE(table->objectPointersFromLastReloadData().has_value());
    QSignalSpy reset(table->model(), &QAbstractItemModel::modelReset);
    controller->setContent(letters("ABC"));
    // The content is already there when the binding is made, so binding causes the single reload
    // counted below.
    table->bindContent(controller.get(), QStringLiteral("arrangedObjects"));
    EXPECT_EQ(table->plainReloads, 1);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(rows(), letters("ABC"));
    ASSERT_TRUE(table->objectPointersFromLastReloadData().has_value());
    EXPECT_EQ(table->objectPointersFromLastReloadData()->values(),
              (QList<Table::IdentityKey>{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
}

TEST_F(TWAnimatedVisibleRowRangeTableViewTest, ReloadAnimatesMovesInsertionsAndRemovalsOnly)
{
    using Options = Table::RowAnimationOptions;
    // Moves are (from, to) pairs, each applied to the rows as the previous one left them: for ABCD
    // to DCBA, (3, 0) gives DABC, (3, 1) gives DCAB and (3, 2) gives DCBA. Inserted indexes count
    // in the new content, so B to ABCD gives 0, 2 and 3; removed indexes count in the old, so
    // ABCDE to BE gives 0, 2 and 3. Mixed changes, and content that stays the same, reload
    // plainly.
    const struct {
        const char *before;
        const char *after;
        QList<std::pair<int, int>> moves;
        QList<int> inserted;
        Options insertOptions;
        QList<int> removed;
        Options removeOptions;
        bool plain;
    } cases[] = {
        {"ABC", "CAB", {{2, 0}}, {}, {}, {}, {}, false},
        {"ABCD", "DCBA", {{3, 0}, {3, 1}, {3, 2}}, {}, {}, {}, {}, false},
        {"AC", "ABC", {}, {1}, Table::AnimationEffectFade | Table::AnimationSlideDown, {}, {}, false},
        {"B", "ABCD", {}, {0, 2, 3}, Table::AnimationEffectFade | Table::AnimationSlideDown, {}, {}, false},
        {"ABC", "AC", {}, {}, {}, {1}, Table::AnimationSlideUp, false},
        {"ABCDE", "BE", {}, {}, {}, {0, 2, 3}, Table::AnimationSlideUp, false},
        {"ABC", "", {}, {}, {}, {0, 1, 2}, Table::AnimationSlideUp, false},
        {"ABC", "BAD", {}, {}, {}, {}, {}, true},
        {"ABC", "ABC", {}, {}, {}, {}, {}, true},
        {"AC", "CBA", {}, {}, {}, {}, {}, true},
        // Removing C from A B C cannot give B A: the rows would stand in the wrong order.
        {"ABC", "BA", {}, {}, {}, {}, {}, true},
        // Two rows with one identity cannot be told apart.
        {"AC", "ABBC", {}, {}, {}, {}, {}, true},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(std::string(entry.before) + " -> " + entry.after);
        bindTo(letters(QString::fromLatin1(entry.before)));
        // The spies are made after bindTo(), so they miss the resets of the setup and see just the
        // change under test.
        QSignalSpy reset(table->model(), &QAbstractItemModel::modelReset);
        QSignalSpy moved(table->model(), &QAbstractItemModel::rowsMoved);
        QSignalSpy inserted(table->model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(table->model(), &QAbstractItemModel::rowsRemoved);

        controller->setContent(letters(QString::fromLatin1(entry.after)));

        EXPECT_EQ(rows(), controller->arrangedObjects());
        EXPECT_EQ(table->plainReloads, entry.plain ? 1 : 0);
        EXPECT_EQ(reset.count(), entry.plain ? 1 : 0);
        EXPECT_EQ(asVector(table->moves), asVector(entry.moves));
        // Each recorded move must reach the model's listeners as one signal of its own.
        EXPECT_EQ(moved.count(), entry.moves.size());
        EXPECT_EQ(asVector(table->inserted), asVector(entry.inserted));
        EXPECT_EQ(table->insertOptions, entry.insertOptions);
        EXPECT_EQ(asVector(table->removed), asVector(entry.removed));
        EXPECT_EQ(table->removeOptions, entry.removeOptions);
        if (entry.plain) {
            // A plain reload announces itself by the reset alone; row signals beside it would tell
            // listeners of the change twice.
            EXPECT_TRUE(inserted.isEmpty() && removed.isEmpty());
        }
    }
}

TEST_F(TWAnimatedVisibleRowRangeTableViewTest, MoveSignalsSayWhichRowWentWhere)
{
    bindTo(letters("ABC"));
    QSignalSpy moved(table->model(), &QAbstractItemModel::rowsMoved);
    controller->setContent(letters("CAB"));
    ASSERT_EQ(moved.count(), 1);
    // rowsMoved carries the source parent, first row, last row, destination parent and destination
    // row, in that order, so 1, 2 and 4 are the row numbers. C leaves row 2 and goes in before row
    // 0.
    const QList<QVariant> arguments = moved.takeFirst();
    EXPECT_EQ(arguments.at(1).toInt(), 2); // first row moved
    EXPECT_EQ(arguments.at(2).toInt(), 2); // last row moved
    EXPECT_EQ(arguments.at(4).toInt(), 0); // destination row
}

TEST_F(TWAnimatedVisibleRowRangeTableViewTest, RemovedRowViewsLetGoOfTheirObjectsFirst)
{
    table->setColumnKeyPaths({QStringLiteral("self")});
    bindTo(letters("ABC"));
    for (int row = 0; row < 3; ++row) {
        auto *cell = new QLabel;
        cell->setProperty("objectValue", rows().at(row));
        // The table takes ownership of the label, so the test does not delete it.
        table->setIndexWidget(table->model()->index(row, 0), cell);
    }
    controller->setContent(letters("AC"));
    EXPECT_EQ(table->removed, (QList<int>{1}));
    ASSERT_EQ(table->objectValuesOfRemovedRowViews.size(), 1);
    // The recorder read this value as the removal began, so an invalid one shows that the view had
    // been emptied before its row went.
    EXPECT_FALSE(table->objectValuesOfRemovedRowViews.first().isValid());
    EXPECT_EQ(table->indexWidget(table->model()->index(0, 0))->property("objectValue").toString(), QStringLiteral("A"));
    // C's label came up from row 2 to row 1 with its value untouched; letting go of objects must
    // not reach the rows that stay.
    EXPECT_EQ(table->indexWidget(table->model()->index(1, 0))->property("objectValue").toString(), QStringLiteral("C"));
}

TEST_F(TWAnimatedVisibleRowRangeTableViewTest, EveryChangeReloadsPlainlyWhileAnImportRuns)
{
    bool importing = true;
    // Captures the flag by reference, so changing it later alters the answer without setting the
    // query again.
    Table::setImportRunningQuery([&importing] { return importing; });
    bindTo(letters("ABC"));
    // A pure move, a pure insertion and a pure removal in turn: each would be animated if no
    // import were running.
    for (const char *after : {"CAB", "CADB", "AB"}) {
        controller->setContent(letters(QString::fromLatin1(after)));
        EXPECT_EQ(rows(), letters(QString::fromLatin1(after)));
    }
    EXPECT_EQ(table->plainReloads, 3);
    EXPECT_TRUE(table->moves.isEmpty() && table->inserted.isEmpty() && table->removed.isEmpty());

    importing = false;
    controller->setContent(letters("BA"));
    // AB to BA comes out as one move, which needs the record of the last reload to have been kept
    // up to date during the import as well.
    EXPECT_EQ(table->moves, (QList<std::pair<int, int>>{{1, 0}}));
}

TEST_F(TWAnimatedVisibleRowRangeTableViewTest, ObjectsAreToldApartByAddress)
{
    // Array controllers serve here simply as objects without a UUID. Both are held until the end,
    // so their addresses cannot coincide.
    auto first = std::make_shared<appkit::ArrayController>();
    auto second = std::make_shared<appkit::ArrayController>();
    const QVariant a = foundation::objectValue(first);
    const QVariant b = foundation::objectValue(second);
    // The key is made from the address as a KeyValueObject pointer. Converting to a base class can
    // change the address, so the conversion comes first.
    const foundation::KeyValueObject *firstObject = first.get();
    EXPECT_EQ(Table::identityKeyForObject(a), Table::IdentityKey(quintptr(firstObject)));
    EXPECT_EQ(Table::identityKeyForObject(QStringLiteral("x")), Table::IdentityKey(QStringLiteral("x")));
    // Plain values have no identity: the same number twice gives two keys.
    EXPECT_NE(Table::identityKeyForObject(7), Table::identityKeyForObject(7));

    bindTo({a, b});
    controller->setContent({b, a});
    EXPECT_EQ(table->moves, (QList<std::pair<int, int>>{{1, 0}}));
    EXPECT_EQ(rows().at(0).value<foundation::KeyValueObjectPtr>().get(), second.get());
}

// Catalogue objects keep their identity across instances: the same UUIDs from another context are the same rows,
// and the rows take the new instances.
TEST_F(TWAnimatedVisibleRowRangeTableViewTest, CatalogueObjectsAreToldApartByUUID)
{
    // Item has a uuidString to be known by; Note has none and shows the fallback to the address.
    const auto model = coredata::ManagedObjectModel::modelFromJSON(R"({"entities": [
        {"name": "Item", "attributes": [{"name": "uuidString", "type": "string"}]},
        {"name": "Note", "attributes": [{"name": "text", "type": "string"}]}]})");
    ASSERT_TRUE(model);
    // Each context gets a coordinator and an in-memory store of its own, so equal UUIDs in the two
    // contexts belong to separate objects.
    const auto makeContext = [&] {
        auto coordinator = std::make_shared<coredata::PersistentStoreCoordinator>(model);
        coordinator->addPersistentStore(coredata::InMemoryStoreType, {}, {}, nullptr);
        auto context = std::make_shared<coredata::ManagedObjectContext>();
        context->setPersistentStoreCoordinator(coordinator);
        return context;
    };
    const auto items = [](coredata::ManagedObjectContext &context, const QStringList &uuids) {
        QVariantList objects;
        for (const QString &uuid : uuids) {
            auto item = context.insertNewObjectForEntityForName(QStringLiteral("Item"));
            item->setValueForKey(uuid, QStringLiteral("uuidString"));
            objects.append(foundation::objectValue(item));
        }
        return objects;
    };
    auto firstContext = makeContext();
    auto secondContext = makeContext();
    const QVariantList before = items(*firstContext, {QStringLiteral("u1"), QStringLiteral("u2")});
    const QVariantList after = items(*secondContext, {QStringLiteral("u2"), QStringLiteral("u1")});
    EXPECT_EQ(Table::identityKeyForObject(before.at(0)), Table::IdentityKey(QStringLiteral("u1")));

    const auto note = firstContext->insertNewObjectForEntityForName(QStringLiteral("Note"));
    EXPECT_EQ(Table::identityKeyForObject(foundation::objectValue(note)), Table::IdentityKey(quintptr(note.get())));

    bindTo(before);
    QSignalSpy changed(table->model(), &QAbstractItemModel::dataChanged);
    controller->setContent(after);
    // u1, u2 becomes u2, u1, one move from row 1 to row 0, although no object of the new content
    // was in the old one.
    EXPECT_EQ(table->moves, (QList<std::pair<int, int>>{{1, 0}}));
    EXPECT_EQ(table->plainReloads, 0);
    // The move alone would leave the first context's objects in the rows. Each row has to swap in
    // the new instance, and dataChanged reports it once per row.
    EXPECT_EQ(changed.count(), 2) << "both rows now show the other context's objects";
    EXPECT_EQ(rows().at(0).value<foundation::KeyValueObjectPtr>(), after.at(0).value<foundation::KeyValueObjectPtr>());
}

// Whatever the content goes through, the rows end as the content and the model's signals stay consistent (the
// tester reports any inconsistency as a warning, which the check below turns into a failure).
TEST_F(TWAnimatedVisibleRowRangeTableViewTest, RowsAlwaysEndAsTheContent)
{
    int warnings = 0;
    // Installing null brings back Qt's default handler and returns the one in place, which is kept
    // to be restored after the loop.
    const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    // A message handler is a plain function, so the lambda cannot capture anything and reaches the
    // count through this static pointer. It is set again on each run because the count is a local
    // variable.
    static int *counter = nullptr;
    counter = &warnings;
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            ++*counter;
    });

    // A fixed seed gives the same sequence on each run, so a failing step can be repeated.
    QRandomGenerator random(20261214);
    const QString alphabet = QStringLiteral("ABCDEFGHIJ");
    QString current = QStringLiteral("ABCDE");
    bindTo(letters(current));
    for (int step = 0; step < 400; ++step) {
        QString next = current;
        switch (random.bounded(4)) {
        case 0: // reorder
            // A Fisher-Yates shuffle: each position swaps with a random one from 0 up to and
            // including itself.
            for (qsizetype i = next.size() - 1; i > 0; --i)
                std::swap(next[i], next[random.bounded(int(i) + 1)]);
            break;
        case 1: // insert letters not there yet
            for (const QChar letter : alphabet) {
                // Each absent letter has one chance in three. The position may equal the current
                // length, which appends.
                if (!next.contains(letter) && random.bounded(3) == 0)
                    next.insert(random.bounded(int(next.size()) + 1), letter);
            }
            break;
        case 2: // remove some
            // Runs from the end, so that a removal does not shift the letters still to be visited.
            for (qsizetype i = next.size() - 1; i >= 0; --i) {
                if (random.bounded(3) == 0)
                    next.remove(i, 1);
            }
            break;
        default: // anything, duplicates included
            next.clear();
            // Takes 0 to 7 letters, so empty content occurs too, and a letter may be drawn
            // repeatedly.
            for (int i = random.bounded(8); i > 0; --i)
                next.append(alphabet.at(random.bounded(int(alphabet.size()))));
        }
        controller->setContent(letters(next));
        // Compares with the controller's own arranged objects and names the failing change by its
        // old and new letters.
        ASSERT_EQ(rows(), controller->arrangedObjects()) << current.toStdString() << " -> " << next.toStdString();
        current = next;
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, 0);
    // The records were last cleared in bindTo(), before the loop, so these totals cover all the
    // steps. They show that the animated paths ran, since plain reloads alone would also leave the
    // right rows.
    EXPECT_GT(table->moves.size(), 0);
    EXPECT_GT(table->inserted.size(), 0);
    EXPECT_GT(table->removed.size(), 0);
}
