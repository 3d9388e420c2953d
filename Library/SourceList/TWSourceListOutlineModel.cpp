/*
 * Serves a tree of source nodes as a one-column item model and edits it in place towards a new
 * snapshot. Each index carries a raw pointer to its node, and rows are looked up through the
 * node's parent, so the tree must keep its nodes alive and its parent links right. An update works
 * level by level, removing, inserting and moving rows, then descends into the rows that were kept.
 * Each edit of the tree sits between the begin and end calls that announce it to the views.
 */
#include "TWSourceListOutlineModel.h"

#include "TWSourceDiffableTreeNode.h"
#include "TWSourceViewController.h"

#include <QtCore/QSet>

TWSourceListOutlineModel::TWSourceListOutlineModel(QObject *parent)
    : QAbstractItemModel(parent), m_root(std::make_shared<TWSourceDiffableTreeNode>())
{}

TWSourceListOutlineModel::~TWSourceListOutlineModel() = default;

void TWSourceListOutlineModel::resetToSnapshot(std::shared_ptr<TWSourceDiffableTreeNode> snapshot)
{
    beginResetModel();
    // Null gives an empty root, so the methods that dereference the root need no check.
    m_root = snapshot ? std::move(snapshot) : std::make_shared<TWSourceDiffableTreeNode>();
    endResetModel();
}

void TWSourceListOutlineModel::updateToSnapshot(const std::shared_ptr<TWSourceDiffableTreeNode> &snapshot,
                                                unsigned animation)
{
    if (!snapshot)
        return;
    m_rowAnimationOptions = animation;
    updateLevel(*m_root, *snapshot);
}

// Going from A B C D to D A E C, the removal of B leaves A C D, E goes in at its final position 2
// for A C E D, then D moves from 3 to 0 for D A C E and E from 3 to 2 for D A E C. This relies on
// a source standing at most once per level.
void TWSourceListOutlineModel::updateLevel(TWSourceDiffableTreeNode &shown, const TWSourceDiffableTreeNode &target)
{
    // `shown` is the working list: it mirrors the rows under this parent after every single operation.
    const QModelIndex parentIndex = indexForNode(&shown);
    const TWSourceDiffableTreeNode::NodeList &wanted = target.visibleChildSources();

    // Removals from the back, so the positions still to remove stay valid.
    for (qsizetype last = shown.visibleChildSources().size() - 1; last >= 0;) {
        if (target.indexOfChild(*shown.visibleChildSources().at(last)) >= 0) {
            --last;
            continue;
        }
        qsizetype first = last;
        while (first > 0 && target.indexOfChild(*shown.visibleChildSources().at(first - 1)) < 0)
            --first;
        // Neighbouring rows that go are announced as one range, with row numbers from before the
        // removal.
        beginRemoveRows(parentIndex, int(first), int(last));
        for (qsizetype row = last; row >= first; --row)
            shown.takeChild(row);
        endRemoveRows();
        last = first - 1;
    }

    // Insertions at their final positions, ascending; what is left of the old rows keeps its order between them.
    QSet<qsizetype> inserted;
    for (qsizetype position = 0; position < wanted.size(); ++position)
        if (shown.indexOfChild(*wanted.at(position)) < 0)
            inserted.insert(position);
    for (qsizetype first = 0; first < wanted.size();) {
        if (!inserted.contains(first)) {
            ++first;
            continue;
        }
        qsizetype last = first;
        while (last + 1 < wanted.size() && inserted.contains(last + 1))
            ++last;
        // The position exists by now, since the wanted rows before it are kept or already
        // inserted. The nodes put in are the snapshot's own, shared and not copied, so later edits
        // below them show in both trees.
        beginInsertRows(parentIndex, int(first), int(last));
        for (qsizetype row = first; row <= last; ++row)
            shown.insertChild(row, wanted.at(row));
        endInsertRows();
        first = last + 1;
    }

    // Moves: only rows that must go up move; the others reach their places as those pass them.
    for (qsizetype position = 0; position < wanted.size(); ++position) {
        const qsizetype current = shown.indexOfChild(*wanted.at(position));
        // The rows before this position are already settled, so a wanted row is either in place or
        // further down.
        if (current <= position)
            continue;
        // Qt takes the destination as the row to insert before, counted before the move; for a
        // move upwards that equals the final position. A downward move would need one more.
        beginMoveRows(parentIndex, int(current), int(current), parentIndex, int(position));
        shown.moveChild(current, position);
        endMoveRows();
    }

    // Rows just inserted already carry their subtrees.
    for (qsizetype position = 0; position < wanted.size(); ++position)
        if (!inserted.contains(position))
            updateLevel(*shown.visibleChildSources().at(position), *wanted.at(position));
}

void TWSourceListOutlineModel::beginUpdates()
{
    // Just the outermost pair emits: begin, begin, end, end takes the count through 1, 2, 1, 0
    // with one signal at each end.
    if (m_nestedUpdatesCount++ == 0)
        emit updatesWillBegin();
}

void TWSourceListOutlineModel::endUpdates()
{
    // An end without a begin is ignored, which keeps the count from going below zero.
    if (m_nestedUpdatesCount == 0)
        return;
    if (--m_nestedUpdatesCount == 0)
        emit updatesDidEnd();
}

TWSourceViewController *TWSourceListOutlineModel::sourceForIndex(const QModelIndex &index) const
{
    const TWSourceDiffableTreeNode *node = nodeForIndex(index);
    return node ? node->source().get() : nullptr;
}

QModelIndex TWSourceListOutlineModel::indexForSource(const TWSourceViewController *source) const
{
    const TWSourceDiffableTreeNode *node = source ? findNode(*m_root, source) : nullptr;
    return node ? indexForNode(node) : QModelIndex();
}

const TWSourceDiffableTreeNode *TWSourceListOutlineModel::findNode(const TWSourceDiffableTreeNode &under,
                                                                   const TWSourceViewController *source) const
{
    // Searches depth first by source address, so the cost grows with the number of rows in the
    // tree.
    for (const auto &child : under.visibleChildSources()) {
        if (child->source().get() == source)
            return child.get();
        if (const TWSourceDiffableTreeNode *found = findNode(*child, source))
            return found;
    }
    return nullptr;
}

void TWSourceListOutlineModel::sourceDataDidChange(const TWSourceViewController *source)
{
    const QModelIndex index = indexForSource(source);
    // A source without a row in the tree is passed over silently.
    if (index.isValid())
        emit dataChanged(index, index);
}

TWSourceDiffableTreeNode *TWSourceListOutlineModel::nodeForIndex(const QModelIndex &index) const
{
    // The pointer means something just for this model's indexes. It is not checked against the
    // tree, so a plain index must not be used after its row was removed.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<TWSourceDiffableTreeNode *>(index.internalPointer());
}

QModelIndex TWSourceListOutlineModel::indexForNode(const TWSourceDiffableTreeNode *node) const
{
    // The root has no row of its own: it maps to the invalid index, which Qt takes as the parent
    // of the top level.
    if (!node || node == m_root.get() || !node->parentNode())
        return {};
    const qsizetype row = node->parentNode()->indexOfChildSource(node->source().get());
    if (row < 0)
        return {};
    return createIndex(int(row), 0, const_cast<TWSourceDiffableTreeNode *>(node));
}

QModelIndex TWSourceListOutlineModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0 || (parent.isValid() && parent.column() != 0))
        return {};
    const TWSourceDiffableTreeNode *parentNode = parent.isValid() ? nodeForIndex(parent) : m_root.get();
    if (!parentNode || row >= parentNode->visibleChildSources().size())
        return {};
    return createIndex(row, column, parentNode->visibleChildSources().at(row).get());
}

QModelIndex TWSourceListOutlineModel::parent(const QModelIndex &child) const
{
    const TWSourceDiffableTreeNode *node = nodeForIndex(child);
    // For a top-level row the parent node is the root, so the result is the invalid index.
    return node ? indexForNode(node->parentNode()) : QModelIndex();
}

int TWSourceListOutlineModel::rowCount(const QModelIndex &parent) const
{
    // By Qt's convention children hang on column 0 alone.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const TWSourceDiffableTreeNode *node = parent.isValid() ? nodeForIndex(parent) : m_root.get();
    return node ? int(node->visibleChildSources().size()) : 0;
}

int TWSourceListOutlineModel::columnCount(const QModelIndex &parent) const
{
    Q_UNUSED(parent);
    return 1;
}

QVariant TWSourceListOutlineModel::data(const QModelIndex &index, int role) const
{
    const TWSourceViewController *source = sourceForIndex(index);
    if (!source)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return source->title();
    case Qt::AccessibleDescriptionRole:
        // Rows tell assistive technology their counts as well as their titles.
        return source->statusButtonTitle();
    case SourceRole:
        // Handed out as a plain QObject pointer, so a reader of this role has to cast it back.
        return QVariant::fromValue(static_cast<QObject *>(const_cast<TWSourceViewController *>(source)));
    default:
        return {};
    }
}

Qt::ItemFlags TWSourceListOutlineModel::flags(const QModelIndex &index) const
{
    const TWSourceViewController *source = sourceForIndex(index);
    if (!source)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Tells views not to look for children. A source that merely has no visible ones now does not
    // get the flag, as a later update may add some.
    if (source->isAlwaysLeaf())
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}
