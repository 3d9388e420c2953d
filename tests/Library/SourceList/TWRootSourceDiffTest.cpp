// The outline model's per-level diff: each change of the visible tree becomes the fewest row operations under the
// parent that changed, and the model answers exactly the new tree afterwards.
#include "../../Platform/AppKit/ModelTestSupport.h"

#include "TWSourceDiffableTreeNode.h"
#include "TWSourceListOutlineModel.h"
#include "TWSourceViewController.h"

#include <QtCore/QRandomGenerator>

#include <gtest/gtest.h>

#include <map>

namespace {

using Node = TWSourceDiffableTreeNode;
using NodePtr = std::shared_ptr<Node>;

// Sources stand only for identity here; their titles name them in the recorded operations.
class SourcePool {
public:
    // The first use of a name creates its source and later uses return the same one. Two trees
    // parsed with one pool therefore share their sources, and since nodes compare by source, "a"
    // before and "a" after count as the same row. With a pool for each tree, every row would look
    // removed and inserted.
    std::shared_ptr<TWSourceViewController> operator[](const QString &name)
    {
        auto &source = m_sources[name];
        if (!source) {
            source = std::make_shared<TWSourceViewController>(nullptr, nullptr);
            source->setTitle(name);
        }
        return source;
    }

private:
    std::map<QString, std::shared_ptr<TWSourceViewController>> m_sources;
};

// "L(a b) U(c d)" → root node with children L and U, each with its children.
NodePtr parseTree(SourcePool &pool, const QString &text)
{
    // The root node has no source and gives no row of its own. It owns the tree through its
    // children, which keeps the raw pointers on the stack valid while parsing.
    auto root = std::make_shared<Node>();
    QList<Node *> stack{root.get()};
    NodePtr last;
    QString name;
    // Ends the current name, if there is one, and adds its node under the innermost open parent.
    // An empty name does nothing, so the space after a closing bracket adds no node.
    auto flush = [&] {
        if (name.isEmpty())
            return;
        last = std::make_shared<Node>(pool[name]);
        // The parent's current child count as the index means append, so children keep the order
        // of the text.
        stack.last()->insertChild(stack.last()->visibleChildSources().size(), last);
        name.clear();
    };
    for (QChar c : text) {
        // The flush has to come first: it makes "last" the node just named, which then becomes the
        // parent of what follows. A bracket therefore needs a name before it.
        if (c == u'(') {
            flush();
            stack.append(last.get());
        } else if (c == u')') {
            flush();
            stack.removeLast();
        } else if (c.isSpace()) {
            flush();
        } else {
            name.append(c);
        }
    }
    // A name at the very end, like the b of "a b", has no delimiter after it to add it.
    flush();
    return root;
}

// Writes the model's rows back in the notation parseTree reads, with one space between siblings
// and brackets only where there are children. A test can so compare the whole tree with its source
// text.
QString describe(const QAbstractItemModel &model, const QModelIndex &parent = {})
{
    QStringList parts;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        QString part = index.data().toString();
        if (model.rowCount(index) > 0)
            part += u'(' + describe(model, index) + u')';
        parts.append(part);
    }
    return parts.join(u' ');
}

// Records the model's row operations as "insert U 2-2", "remove root 1-1", "move U 3-3 to 0".
class OperationLog : public QObject {
public:
    // Listens to the signals sent after each change, so parent names are read from the model as it
    // is after that step. The lambdas copy "name" because they outlive the constructor.
    explicit OperationLog(QAbstractItemModel &model)
    {
        auto name = [](const QModelIndex &parent) {
            return parent.isValid() ? parent.data().toString() : QStringLiteral("root");
        };
        connect(&model, &QAbstractItemModel::rowsInserted, this, [=, this](const QModelIndex &p, int first, int last) {
            operations.append(QStringLiteral("insert %1 %2-%3").arg(name(p)).arg(first).arg(last));
        });
        connect(&model, &QAbstractItemModel::rowsRemoved, this, [=, this](const QModelIndex &p, int first, int last) {
            operations.append(QStringLiteral("remove %1 %2-%3").arg(name(p)).arg(first).arg(last));
        });
        // The target parent is left out of the text. The last number is Qt's destination row: the
        // moved rows go before the row that had this number ahead of the move.
        connect(&model, &QAbstractItemModel::rowsMoved, this,
                [=, this](const QModelIndex &p, int first, int last, const QModelIndex &, int to) {
                    operations.append(QStringLiteral("move %1 %2-%3 to %4").arg(name(p)).arg(first).arg(last).arg(to));
                });
        // Recorded so that a model answering a change with a full reset fails the comparison of
        // operations.
        connect(&model, &QAbstractItemModel::modelReset, this, [this] { operations.append(QStringLiteral("reset")); });
    }
    QStringList operations;
};

// The trees use parseTree's notation. The name becomes part of the test's name, so it must be
// unique and made of characters GoogleTest accepts there.
struct DiffCase {
    const char *name;
    const char *before;
    const char *after;
    QStringList operations;
};

class TWRootSourceDiffTest : public ::testing::TestWithParam<DiffCase> {};

TEST_P(TWRootSourceDiffTest, ChangesBecomeTheFewestRowOperationsUnderTheChangedParent)
{
    const DiffCase &test = GetParam();
    SourcePool pool;
    TWSourceListOutlineModel model;
    // The first tree is loaded before the log is attached, so the log holds nothing but the
    // operations of the update.
    model.resetToSnapshot(parseTree(pool, QString::fromLatin1(test.before)));
    CheckedModel checked(&model);
    OperationLog log(model);

    model.updateToSnapshot(parseTree(pool, QString::fromLatin1(test.after)), TWRowAnimation::Ordinary);

    // The order counts as well as the content, because each operation's row numbers refer to the
    // rows left by the ones before it.
    EXPECT_EQ(log.operations, test.operations);
    EXPECT_EQ(describe(model), QString::fromLatin1(test.after));
    EXPECT_TRUE(checked.reports().isEmpty()) << checked.reports().join(u'\n').toStdString();
}

// Within a parent, removals come first and run from the back, so earlier row numbers stay valid;
// then insertions, then moves. In removeInsertAndMoveTogether, a b c d loses row 1 and is a c d,
// gains y at 0 and is y a c d, then row 3 moves to 1, giving y d a c. A header that comes or goes
// takes its children along: P(site) is one insertion under the root, with none under P.
INSTANTIATE_TEST_SUITE_P(
    Cases, TWRootSourceDiffTest,
    ::testing::Values(
        DiffCase{"insertAt2", "L(all wish) U(a b c d) F(f)", "L(all wish) U(a b x c d) F(f)", {"insert U 2-2"}},
        DiffCase{"moveUpFrom3To0", "L(all) U(a b c d) F(f)", "L(all) U(d a b c) F(f)", {"move U 3-3 to 0"}},
        DiffCase{"moveDownIsOneMoveOfTheRowsPassed",
                 "U(a b c d)",
                 "U(b c d a)",
                 {"move U 1-1 to 0", "move U 2-2 to 1", "move U 3-3 to 2"}},
        DiffCase{"headerLosesItsLastChild", "L(all) U(a) F(f)", "L(all) F(f)", {"remove root 1-1"}},
        DiffCase{"headerGainsItsFirstChild", "L(all) F(f)", "L(all) U(a) F(f)", {"insert root 1-1"}},
        DiffCase{"adjacentRemovalsAreOneRun", "U(a b c d e)", "U(a e)", {"remove U 1-3"}},
        DiffCase{"removalsFromTheBack", "U(a b c d e)", "U(b d)", {"remove U 4-4", "remove U 2-2", "remove U 0-0"}},
        DiffCase{"adjacentInsertionsAreOneRun", "U(a b)", "U(a x y b z)", {"insert U 1-2", "insert U 4-4"}},
        DiffCase{"removeInsertAndMoveTogether",
                 "U(a b c d)",
                 "U(y d a c)",
                 {"remove U 1-1", "insert U 0-0", "move U 3-3 to 1"}},
        DiffCase{"ghostRowsOfEditingMode",
                 "L(all) U(a b)",
                 "L(all) U(a b ghost) P(site)",
                 {"insert root 2-2", "insert U 2-2"}},
        DiffCase{"equalTreesGiveNoOperations", "L(all) U(a b)", "L(all) U(a b)", {}}),
    [](const ::testing::TestParamInfo<DiffCase> &info) { return std::string(info.param.name); });

// Random edits of a two-level tree from a fixed seed: whatever the edit, the model ends equal to the new tree and
// the model tester sees every step consistent.
TEST(TWRootSourceDiffRandomTest, AnyEditEndsAtTheNewTreeWithConsistentSteps)
{
    SourcePool pool;
    // The fixed seed gives the same 200 edits on every run, so a failing round can be repeated.
    QRandomGenerator random(29);
    const QStringList headers{QStringLiteral("H0"), QStringLiteral("H1"), QStringLiteral("H2")};
    // Headers keep their order and may be absent; children come, go and are shuffled. Child names
    // carry their header, as in "H0.s3", so no source changes its parent. The text can also be
    // empty, which tests a model without rows.
    auto randomTree = [&] {
        QStringList parts;
        for (const QString &header : headers) {
            if (random.bounded(4) == 0)
                continue; // a header without visible children is no row
            QStringList children;
            for (int i = 0; i < 12; ++i)
                if (random.bounded(2))
                    children.append(QStringLiteral("%1.s%2").arg(header).arg(i));
            // Children may also change order.
            for (qsizetype i = children.size() - 1; i > 0; --i)
                children.swapItemsAt(i, random.bounded(int(i) + 1));
            // A header that drew no children is skipped as well, so the text never has empty
            // brackets, which describe() would not write back.
            if (!children.isEmpty())
                parts.append(header + u'(' + children.join(u' ') + u')');
        }
        return parts.join(u' ');
    };
    TWSourceListOutlineModel model;
    model.resetToSnapshot(parseTree(pool, randomTree()));
    CheckedModel checked(&model);
    // Each round starts from the tree the last one left. ASSERT stops at the first mismatch, since
    // later rounds would start from a wrong tree.
    for (int round = 0; round < 200; ++round) {
        const QString next = randomTree();
        model.updateToSnapshot(parseTree(pool, next), TWRowAnimation::Ordinary);
        ASSERT_EQ(describe(model), next) << "round " << round;
    }
    EXPECT_TRUE(checked.reports().isEmpty()) << checked.reports().join(u'\n').toStdString();
}

TEST(TWRootSourceDiffNodeTest, NodesAreEqualBySourceAloneAndTheRootNodeEqualsNone)
{
    SourcePool pool;
    const auto a = std::make_shared<Node>(pool[QStringLiteral("a")]);
    auto aWithChildren = std::make_shared<Node>(pool[QStringLiteral("a")]);
    aWithChildren->insertChild(0, std::make_shared<Node>(pool[QStringLiteral("b")]));
    const auto b = std::make_shared<Node>(pool[QStringLiteral("b")]);
    const Node root;

    EXPECT_TRUE(*a == *aWithChildren);
    // Nodes that compare equal must hash equal, or a hash lookup could miss a node whose children
    // have changed.
    EXPECT_EQ(qHash(*a), qHash(*aWithChildren));
    EXPECT_FALSE(*a == *b);
    // A root node has no source to compare, so it is unequal even to itself.
    EXPECT_FALSE(root == root);
    EXPECT_FALSE(root == Node());
}

} // namespace
