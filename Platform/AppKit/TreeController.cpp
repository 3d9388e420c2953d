/*
 * Mirrors a graph of key-value objects as a tree of nodes and serves that tree as a Qt item model.
 * makeNode() builds a subtree and observes each object's children; a change there, like a call to
 * setContent(), ends in syncChildren(), which edits the nodes between the matching begin and end
 * calls of the model. moveNode() works the other way, changing the nodes first and then the
 * objects, with m_movingNode silencing the observers meanwhile. The root node holds no object; its
 * children are the content.
 */
#include "TreeController.h"

#include "KeyValueComparison.h"
#include "ObservationToken.h"

#include <algorithm>

namespace appkit {

namespace {

// Objects match by identity and plain values by equality; an object never matches a plain value.
bool sameItem(const QVariant &a, const QVariant &b)
{
    if (const foundation::KeyValueObject *object = foundation::objectInValue(a))
        return object == foundation::objectInValue(b);
    return !foundation::objectInValue(b) && foundation::valuesAreEqual(a, b);
}

// Answers the first match, or -1, so duplicates share the first one's position.
template <class List> qsizetype indexOfItem(const List &list, const QVariant &item)
{
    for (qsizetype index = 0; index < qsizetype(list.size()); ++index) {
        if (sameItem(list[index], item))
            return index;
    }
    return -1;
}

// Positions (in `sequence`) of a longest strictly increasing subsequence: the elements that can stay put.
std::vector<bool> longestIncreasingSubsequence(const std::vector<qsizetype> &sequence)
{
    const std::size_t count = sequence.size();
    std::vector<std::size_t> tails; // index into sequence of the smallest tail of each length
    std::vector<std::ptrdiff_t> previous(count, -1);
    // For 2, 0, 1 the 0 replaces 2 as the best tail of length one, then 1 extends it, so the last
    // two positions are kept. lower_bound makes an equal value replace a tail rather than extend
    // the run, which keeps the result strictly increasing.
    for (std::size_t index = 0; index < count; ++index) {
        const auto position =
            std::lower_bound(tails.begin(), tails.end(), sequence[index],
                             [&](std::size_t tail, qsizetype value) { return sequence[tail] < value; });
        if (position != tails.begin())
            previous[index] = std::ptrdiff_t(*(position - 1));
        if (position == tails.end())
            tails.push_back(index);
        else
            *position = index;
    }
    std::vector<bool> kept(count, false);
    // The tails need not form one subsequence, because later elements overwrite them, so the
    // result is read back through the links in `previous`.
    for (std::ptrdiff_t index = tails.empty() ? -1 : std::ptrdiff_t(tails.back()); index >= 0; index = previous[index])
        kept[index] = true;
    return kept;
}

} // namespace

TreeController::TreeController(QObject *parent)
    : QAbstractItemModel(parent), m_root(std::make_unique<Node>()),
      m_selectionModel(new QItemSelectionModel(this, this))
{}

TreeController::~TreeController() = default;

void TreeController::setChildrenKeyPath(const QString &keyPath)
{
    beginResetModel();
    // The content is read from the old root, so this must happen before the root is replaced; the
    // new key path must in turn be set before makeNode() reads it.
    const QVariantList content = this->content();
    m_childrenKeyPath = keyPath;
    m_root = std::make_unique<Node>();
    for (const QVariant &object : content)
        m_root->children.push_back(makeNode(object, m_root.get()));
    endResetModel();
}

QVariantList TreeController::content() const
{
    QVariantList objects;
    for (const auto &child : m_root->children)
        objects.append(child->object);
    return objects;
}

void TreeController::setContent(const QVariantList &objects)
{
    willChangeValueForKey(QStringLiteral("content"));
    syncChildren(m_root.get(), objects);
    didChangeValueForKey(QStringLiteral("content"));
}

void TreeController::setColumnKeyPaths(const QStringList &keyPaths)
{
    // The nodes stay as they are, but a new column count invalidates what views know, hence the
    // reset.
    beginResetModel();
    m_columnKeyPaths = keyPaths;
    endResetModel();
}

QVariantList TreeController::childObjects(const QVariant &object) const
{
    try {
        return foundation::collectionElements(foundation::valueForKeyPath(object, m_childrenKeyPath));
    } catch (const foundation::KeyValueCodingException &) {
        // An object that does not answer the children key path is a leaf.
        return {};
    }
}

std::unique_ptr<TreeController::Node> TreeController::makeNode(const QVariant &object, Node *parent)
{
    auto node = std::make_unique<Node>();
    node->object = object;
    node->parent = parent;
    // The observer keeps this raw pointer. It stays valid when the node changes place, because the
    // unique_ptr moves and the node itself does not.
    Node *raw = node.get();
    if (foundation::KeyValueObject *observed = foundation::objectInValue(object)) {
        node->observation = observed->observe(m_childrenKeyPath, {}, [this, raw](const foundation::KeyValueChange &) {
            if (!m_movingNode)
                syncChildren(raw, childObjects(raw->object));
        });
    }
    // The whole subtree is built at once; the recursion ends at objects without children.
    for (const QVariant &child : childObjects(object))
        node->children.push_back(makeNode(child, raw));
    return node;
}

// Turns the node's children into `objects` by removals, then moves, then insertions. From A B C D
// to D A C E, B is removed, D moves to the front while A and C stay, and E is inserted at row 3.
// Nodes that survive keep their subtrees and observations.
void TreeController::syncChildren(Node *node, const QVariantList &objects)
{
    // This index holds for all the steps, since only rows below it change.
    const QModelIndex parent = indexOfNode(node);
    auto &children = node->children;

    // Removals, in runs from the end.
    for (qsizetype last = qsizetype(children.size()) - 1; last >= 0;) {
        if (indexOfItem(objects, children[last]->object) >= 0) {
            --last;
            continue;
        }
        // Neighbouring rows that go are removed together, so views hear of one removal per run.
        // Working from the end leaves the rows still to be checked at their positions.
        qsizetype first = last;
        while (first > 0 && indexOfItem(objects, children[first - 1]->object) < 0)
            --first;
        beginRemoveRows(parent, int(first), int(last));
        children.erase(children.begin() + first, children.begin() + last + 1);
        endRemoveRows();
        last = first - 1;
    }

    // Moves: the longest run already in order stays; every other child goes right after its predecessor.
    QVariantList kept; // the wanted order of the children that stay
    for (const QVariant &object : objects) {
        if (std::any_of(children.cbegin(), children.cend(),
                        [&](const auto &child) { return sameItem(child->object, object); }))
            kept.append(object);
    }
    std::vector<qsizetype> targets;
    // Each child's place in the wanted order. For A C D wanted as D A C this is 1, 2, 0, whose
    // longest increasing run, A and C, stays put.
    for (const auto &child : children)
        targets.push_back(indexOfItem(kept, child->object));
    const std::vector<bool> inPlace = longestIncreasingSubsequence(targets);
    QVariantList stationary;
    for (std::size_t index = 0; index < targets.size(); ++index) {
        if (inPlace[index])
            stationary.append(children[index]->object);
    }
    for (qsizetype target = 0; target < kept.size(); ++target) {
        if (indexOfItem(stationary, kept[target]) >= 0)
            continue;
        const auto position = [&](const QVariant &object) {
            return qsizetype(std::find_if(children.cbegin(), children.cend(),
                                          [&](const auto &child) { return sameItem(child->object, object); }) -
                             children.cbegin());
        };
        const qsizetype from = position(kept[target]);
        // Targets are handled from first to last, so the predecessor already stands right. The
        // destination is counted before the child is taken out, as beginMoveRows() expects.
        const qsizetype destination = target == 0 ? 0 : position(kept[target - 1]) + 1;
        // Both positions mean the child would not move, and beginMoveRows() refuses such a move.
        if (destination == from || destination == from + 1)
            continue;
        beginMoveRows(parent, int(from), int(from), parent, int(destination));
        auto moving = std::move(children[from]);
        children.erase(children.begin() + from);
        // Taking the child out shifts later rows down by one: from row 0 to destination 3 it goes
        // in at 2.
        children.insert(children.begin() + (destination > from ? destination - 1 : destination), std::move(moving));
        endMoveRows();
    }

    // Insertions, each at its place.
    for (qsizetype row = 0; row < objects.size(); ++row) {
        // The survivors are already in the wanted order, so a mismatch at this row means that its
        // object has no node yet.
        if (row < qsizetype(children.size()) && sameItem(children[row]->object, objects[row]))
            continue;
        beginInsertRows(parent, int(row), int(row));
        children.insert(children.begin() + row, makeNode(objects[row], node));
        endInsertRows();
    }
}

void TreeController::setChildObjects(Node *node, const QVariantList &objects)
{
    if (node == m_root.get())
        return; // the top level is the content itself, already moved
    if (foundation::KeyValueObject *object = foundation::objectInValue(node->object))
        object->setValueForKeyPath(objects, m_childrenKeyPath);
}

// `row` counts the new parent's children before the move and is clamped to their range. With A B
// C, moving A to row 2 gives B A C, because A's own removal makes the insertion position 1.
void TreeController::moveNode(const QModelIndex &nodeIndex, const QModelIndex &newParentIndex, int row)
{
    Node *node = nodeAt(nodeIndex);
    Node *newParent = newParentIndex.isValid() ? nodeAt(newParentIndex) : m_root.get();
    if (!node || !newParent)
        return;
    Node *oldParent = node->parent;
    const int from = nodeIndex.row();
    row = std::clamp(row, 0, int(newParent->children.size()));
    if (oldParent == newParent && (row == from || row == from + 1))
        return;
    // Putting a node under itself or a descendant would cut the subtree off from the root, so this
    // is checked before anything changes.
    for (const Node *ancestor = newParent; ancestor; ancestor = ancestor->parent) {
        if (ancestor == node)
            return; // not into itself
    }
    beginMoveRows(indexOfNode(oldParent), from, from, indexOfNode(newParent), row);
    auto moving = std::move(oldParent->children[from]);
    oldParent->children.erase(oldParent->children.begin() + from);
    const int insertAt = oldParent == newParent && row > from ? row - 1 : row;
    moving->parent = newParent;
    newParent->children.insert(newParent->children.begin() + insertAt, std::move(moving));
    // The objects change under the moved nodes, which already stand where the objects will.
    m_movingNode = true;
    // The old parent's collection is written before the new parent's; within one parent a single
    // write is enough. A sync set off by these writes would start row changes inside the move that
    // is still open, which m_movingNode prevents.
    for (Node *changed : {oldParent, newParent}) {
        QVariantList objects;
        for (const auto &child : changed->children)
            objects.append(child->object);
        setChildObjects(changed, objects);
        if (oldParent == newParent)
            break;
    }
    m_movingNode = false;
    endMoveRows();
}

// Must not be called for the root, which has no parent.
int TreeController::rowOf(const Node *node)
{
    const auto &siblings = node->parent->children;
    return int(
        std::find_if(siblings.cbegin(), siblings.cend(), [node](const auto &child) { return child.get() == node; }) -
        siblings.cbegin());
}

QModelIndex TreeController::indexOfNode(const Node *node) const
{
    if (!node || node == m_root.get())
        return {};
    // An index carries its parent node, not its own. nodeAt() therefore looks the child up by row,
    // and parent() only has to convert the stored pointer.
    return createIndex(rowOf(node), 0, node->parent);
}

TreeController::Node *TreeController::nodeAt(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    auto *parent = static_cast<Node *>(index.internalPointer());
    // A row beyond the current children gives null, but the parent node in the index must still
    // exist.
    return index.row() < int(parent->children.size()) ? parent->children[index.row()].get() : nullptr;
}

QModelIndex TreeController::indexOfObject(const QVariant &object) const
{
    // Searches with an explicit stack, checking all the children of a node before going deeper. An
    // object that occurs more than once is found where the search first meets it, which need not
    // be first in outline order.
    std::vector<const Node *> pending{m_root.get()};
    while (!pending.empty()) {
        const Node *node = pending.back();
        pending.pop_back();
        for (const auto &child : node->children) {
            if (sameItem(child->object, object))
                return indexOfNode(child.get());
            pending.push_back(child.get());
        }
    }
    return {};
}

QVariantList TreeController::selectedObjects() const
{
    QVariantList objects;
    // selectedRows() lists a row once, and only when all its columns are selected.
    for (const QModelIndex &index : m_selectionModel->selectedRows()) {
        if (const Node *node = nodeAt(index))
            objects.append(node->object);
    }
    return objects;
}

QModelIndex TreeController::index(int row, int column, const QModelIndex &parent) const
{
    Node *parentNode = parent.isValid() ? nodeAt(parent) : m_root.get();
    if (!parentNode || row < 0 || row >= int(parentNode->children.size()) || column < 0 ||
        column >= columnCount(parent))
        return {};
    return createIndex(row, column, parentNode);
}

QModelIndex TreeController::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    return indexOfNode(static_cast<Node *>(child.internalPointer()));
}

int TreeController::rowCount(const QModelIndex &parent) const
{
    // Only cells in the first column have children, as is usual for Qt tree models.
    if (parent.column() > 0)
        return 0;
    const Node *node = parent.isValid() ? nodeAt(parent) : m_root.get();
    return node ? int(node->children.size()) : 0;
}

int TreeController::columnCount(const QModelIndex &) const
{
    return int(std::max<qsizetype>(1, m_columnKeyPaths.size()));
}

QVariant TreeController::data(const QModelIndex &index, int role) const
{
    const Node *node = nodeAt(index);
    if (!node)
        return {};
    if (role == ObjectRole)
        return node->object;
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    // Without column key paths a plain value shows itself; an object has no text of its own here
    // and is reached through ObjectRole.
    if (m_columnKeyPaths.isEmpty())
        return foundation::objectInValue(node->object) ? QVariant() : node->object;
    try {
        return foundation::valueForKeyPath(node->object, m_columnKeyPaths.at(index.column()));
    } catch (const foundation::KeyValueCodingException &) {
        // A row whose object does not answer the column's key path shows an empty cell, so one
        // outline can mix kinds of objects.
        return {};
    }
}

QVariant TreeController::valueForKey(const QString &key) const
{
    if (key == QLatin1String("content"))
        return content();
    if (key == QLatin1String("selectedObjects"))
        return selectedObjects();
    return KeyValueObject::valueForKey(key);
}

} // namespace appkit
