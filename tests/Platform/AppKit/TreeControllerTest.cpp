/*
 * Checks that a tree controller follows changes in a tree of observed objects and reports each
 * step as a single row signal. TreeNode announces changes to its children, the controller turns
 * them into model signals, and the test compares the resulting outline and the signal counts after
 * every step. The tree is changed from both sides: through the nodes, and through moveNode(),
 * which must also change the nodes. The steps build on one another, so their order matters.
 */
#include "TreeController.h"
#include "KeyValuePropertyTable.h"
#include "ModelTestSupport.h"

#include <QtTest/QSignalSpy>
#include <gtest/gtest.h>

namespace {

using appkit::TreeController;

// A named node whose children change by insertion, removal or as a whole.
class TreeNode : public foundation::KeyValueObject {
public:
    explicit TreeNode(QString name) : m_name(std::move(name)) {}
    QString name() const { return m_name; }
    QVariantList children() const { return m_children; }
    void setChildren(const QVariantList &children)
    {
        // Announces the list as replaced, without saying which rows differ; an observer has to
        // compare old and new itself.
        changeValueForKey(QStringLiteral("children"), [&] { m_children = children; });
    }
    void insertChild(const std::shared_ptr<TreeNode> &child, qsizetype index)
    {
        // The announcement must enclose the change, with the same kind and index before and after.
        // For an insertion the index is the child's place in the new list.
        willChange(foundation::KeyValueChangeKind::Insertion, {index}, QStringLiteral("children"));
        m_children.insert(index, foundation::objectValue(child));
        didChange(foundation::KeyValueChangeKind::Insertion, {index}, QStringLiteral("children"));
    }
    void removeChild(qsizetype index)
    {
        // For a removal the index refers to the list as it is before the change.
        willChange(foundation::KeyValueChangeKind::Removal, {index}, QStringLiteral("children"));
        m_children.removeAt(index);
        didChange(foundation::KeyValueChangeKind::Removal, {index}, QStringLiteral("children"));
    }
    std::shared_ptr<TreeNode> child(qsizetype index) const
    {
        return foundation::sharedObjectInValueAs<TreeNode>(m_children.at(index));
    }

protected:
    const foundation::KeyValuePropertyTable *keyValueProperties() const override
    {
        // Built on the first call and kept for the rest of the program, so the returned pointer
        // stays valid. The setter for children lets the list be written by key, while name can be
        // read but not set.
        static const foundation::KeyValuePropertyTable table =
            foundation::KeyValuePropertyTable()
                .property(QStringLiteral("name"), &TreeNode::name)
                .property(QStringLiteral("children"), &TreeNode::children, &TreeNode::setChildren);
        return &table;
    }

private:
    QString m_name;
    QVariantList m_children;
};

std::shared_ptr<TreeNode> node(const QString &name, const QList<std::shared_ptr<TreeNode>> &children = {})
{
    auto made = std::make_shared<TreeNode>(name);
    QVariantList values;
    for (const auto &child : children)
        values.append(foundation::objectValue(child));
    made->setChildren(values);
    return made;
}

// The outline as text: "a(b(c d) e)".
QString outline(const TreeController &tree, const QModelIndex &parent = {})
{
    QStringList rows;
    for (int row = 0; row < tree.rowCount(parent); ++row) {
        const QModelIndex index = tree.index(row, 0, parent);
        // A leaf gives an empty string and so gets no brackets: b with the leaf b1 becomes
        // "b(b1)".
        const QString children = outline(tree, index);
        rows.append(index.data().toString() + (children.isEmpty() ? QString() : u'(' + children + u')'));
    }
    return rows.join(u' ');
}

TEST(TreeController, EachChangeOfAThreeLevelTreeIsOneRowSignal)
{
    const auto root = node("r", {node("a", {node("a1"), node("a2"), node("a3")}), node("b", {node("b1")})});
    TreeController tree;
    // Attached before the tree has content, so the first filling is checked too; its reports are
    // read at the end.
    const CheckedModel checked(&tree);
    tree.setColumnKeyPaths({QStringLiteral("name")});
    tree.setContent({foundation::objectValue(root)});
    ASSERT_EQ(outline(tree), "r(a(a1 a2 a3) b(b1))");

    // The spies start after setContent(), so the signals of the first filling are not counted.
    QSignalSpy inserted(&tree, &QAbstractItemModel::rowsInserted);
    QSignalSpy moved(&tree, &QAbstractItemModel::rowsMoved);
    QSignalSpy removed(&tree, &QAbstractItemModel::rowsRemoved);
    const auto expectSignals = [&](qsizetype insertions, qsizetype moves, qsizetype removals, const char *step) {
        EXPECT_EQ(inserted.count(), insertions) << step;
        EXPECT_EQ(moved.count(), moves) << step;
        EXPECT_EQ(removed.count(), removals) << step;
        // Clearing lets the next step count from zero.
        inserted.clear();
        moved.clear();
        removed.clear();
    };

    // These pointers keep both nodes alive and refer to the same objects the tree shows, even
    // after root lets go of them.
    const auto a = root->child(0);
    const auto b = root->child(1);
    b->child(0)->insertChild(node("b1x"), 0);
    EXPECT_EQ(outline(tree), "r(a(a1 a2 a3) b(b1(b1x)))");
    expectSignals(1, 0, 0, "insert on the third level");

    // A reorder of the whole collection that moves one child down, then one up.
    a->setChildren({a->children()[1], a->children()[2], a->children()[0]});
    // The list a1 a2 a3 became a2 a3 a1. Moving a1 from the first row to the end explains it, so
    // one move is expected and not two.
    EXPECT_EQ(outline(tree), "r(a(a2 a3 a1) b(b1(b1x)))");
    expectSignals(0, 1, 0, "one child moved down");
    // From a2 a3 a1, the positions 2, 0, 1 give a1 a2 a3, so a1 goes back up from the last row to
    // the first.
    a->setChildren({a->children()[2], a->children()[0], a->children()[1]});
    EXPECT_EQ(outline(tree), "r(a(a1 a2 a3) b(b1(b1x)))");
    expectSignals(0, 1, 0, "one child moved up");

    // a2 goes to row 1 of b, right after b1. This call starts at the controller, so the nodes' own
    // lists are checked as well.
    tree.moveNode(tree.indexOfObject(foundation::objectValue(a->child(1))),
                  tree.indexOfObject(foundation::objectValue(b)), 1);
    EXPECT_EQ(outline(tree), "r(a(a1 a3) b(b1(b1x) a2))");
    EXPECT_EQ(b->children().size(), 2) << "the objects moved too";
    expectSignals(0, 1, 0, "a move to another parent");

    a->removeChild(0);
    EXPECT_EQ(outline(tree), "r(a(a3) b(b1(b1x) a2))");
    expectSignals(0, 0, 1, "removal on the third level");

    b->child(1)->insertChild(node("late"), 0);
    EXPECT_EQ(outline(tree), "r(a(a3) b(b1(b1x) a2(late)))") << "a moved node is still observed";
    expectSignals(1, 0, 0, "insert under the moved node");

    // a and b are neighbouring rows, so one removal covers both, and the nodes below them get no
    // signals of their own.
    root->setChildren({});
    EXPECT_EQ(outline(tree), "r");
    expectSignals(0, 0, 1, "a whole subtree removed");

    EXPECT_TRUE(checked.reports().isEmpty()) << checked.reports().join(u'\n').toStdString();
}

} // namespace
