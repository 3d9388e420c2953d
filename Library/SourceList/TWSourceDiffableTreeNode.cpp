/*
 * Takes a snapshot of the visible source tree as separate nodes, which can then be edited step by
 * step without touching the sources. Nodes own their children and point back to their parent; each
 * method that adds or removes a child keeps both directions in step. A node is identified by its
 * source's address, in lookups and in the hash.
 */
#include "TWSourceDiffableTreeNode.h"

#include "TWSourceViewController.h"

#include <QtCore/QHashFunctions>

TWSourceDiffableTreeNode::TWSourceDiffableTreeNode(std::shared_ptr<TWSourceViewController> source)
    : m_source(std::move(source))
{}

std::shared_ptr<TWSourceDiffableTreeNode>
TWSourceDiffableTreeNode::snapshotOfVisibleSourceHierarchy(TWSourceViewController *source)
{
    if (!source)
        return std::make_shared<TWSourceDiffableTreeNode>();
    std::shared_ptr<TWSourceViewController> held;
    // A source without a parent is not retained: its node holds a null source, so only descendants
    // are kept alive by the snapshot.
    if (source->parentSource())
        held = source->shared_from_this();
    auto node = std::make_shared<TWSourceDiffableTreeNode>(std::move(held));
    NodeList children;
    children.reserve(source->visibleChildSources().size());
    for (const std::shared_ptr<TWSourceViewController> &child : source->visibleChildSources())
        children.append(snapshotOfVisibleSourceHierarchy(child.get()));
    node->setVisibleChildSources(children);
    return node;
}

void TWSourceDiffableTreeNode::setVisibleChildSources(const NodeList &children)
{
    // Old children are released first, and only if they still point here, so a child already
    // adopted by another node keeps its new parent.
    for (const auto &child : std::as_const(m_visibleChildSources))
        if (child->m_parentNode == this)
            child->m_parentNode = nullptr;
    m_visibleChildSources = children;
    for (const auto &child : std::as_const(m_visibleChildSources))
        child->m_parentNode = this;
}

qsizetype TWSourceDiffableTreeNode::indexOfChild(const TWSourceDiffableTreeNode &node) const
{
    // A node without a source is never found, even if such a node is among the children.
    return node.m_source ? indexOfChildSource(node.m_source.get()) : -1;
}

qsizetype TWSourceDiffableTreeNode::indexOfChildSource(const TWSourceViewController *source) const
{
    if (!source)
        return -1;
    for (qsizetype index = 0; index < m_visibleChildSources.size(); ++index)
        if (m_visibleChildSources.at(index)->m_source.get() == source)
            return index;
    return -1;
}

void TWSourceDiffableTreeNode::insertChild(qsizetype index, std::shared_ptr<TWSourceDiffableTreeNode> child)
{
    // Set before the move, which leaves `child` null.
    child->m_parentNode = this;
    m_visibleChildSources.insert(index, std::move(child));
}

std::shared_ptr<TWSourceDiffableTreeNode> TWSourceDiffableTreeNode::takeChild(qsizetype index)
{
    std::shared_ptr<TWSourceDiffableTreeNode> child = m_visibleChildSources.takeAt(index);
    child->m_parentNode = nullptr;
    return child;
}

void TWSourceDiffableTreeNode::moveChild(qsizetype from, qsizetype to)
{
    // `to` is the final position: moving 0 to 2 in A, B, C gives B, C, A. The parent stays the
    // same.
    m_visibleChildSources.move(from, to);
}

size_t qHash(const TWSourceDiffableTreeNode &node, size_t seed)
{
    return qHash(static_cast<const void *>(node.source().get()), seed);
}
