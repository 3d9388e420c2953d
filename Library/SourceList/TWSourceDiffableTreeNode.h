#pragma once

#include <QtCore/QList>

#include <memory>

class TWSourceViewController;

// One visible source in a snapshot of the source tree, with the snapshots of its visible children in display order.
// Two nodes are equal exactly when they stand for the same source, whatever lies below them, so a list of nodes can
// be searched for "the same source"; the root's node has no source and equals no node. The outline model keeps one
// snapshot as the mirror of the rows it shows and edits it in step with its row operations, which is why a node
// knows its parent. Main thread only.
class TWSourceDiffableTreeNode {
public:
    using NodeList = QList<std::shared_ptr<TWSourceDiffableTreeNode>>;

    explicit TWSourceDiffableTreeNode(std::shared_ptr<TWSourceViewController> source = {});

    // The snapshot of `source` and, recursively, of its visible children; the root's node (the source without a
    // parent) has no source.
    static std::shared_ptr<TWSourceDiffableTreeNode> snapshotOfVisibleSourceHierarchy(TWSourceViewController *source);

    const std::shared_ptr<TWSourceViewController> &source() const { return m_source; }
    const NodeList &visibleChildSources() const { return m_visibleChildSources; }
    void setVisibleChildSources(const NodeList &children);
    TWSourceDiffableTreeNode *parentNode() const { return m_parentNode; }

    // Position of the child equal to `node` (standing for the same source), or -1.
    qsizetype indexOfChild(const TWSourceDiffableTreeNode &node) const;
    qsizetype indexOfChildSource(const TWSourceViewController *source) const;
    // Editing the children one step at a time, keeping the parent links right.
    void insertChild(qsizetype index, std::shared_ptr<TWSourceDiffableTreeNode> child);
    std::shared_ptr<TWSourceDiffableTreeNode> takeChild(qsizetype index);
    void moveChild(qsizetype from, qsizetype to);

    bool operator==(const TWSourceDiffableTreeNode &other) const { return m_source && m_source == other.m_source; }

private:
    std::shared_ptr<TWSourceViewController> m_source;
    NodeList m_visibleChildSources;
    TWSourceDiffableTreeNode *m_parentNode = nullptr;
};

size_t qHash(const TWSourceDiffableTreeNode &node, size_t seed = 0);
