#pragma once

#include <QtCore/QAbstractItemModel>

#include <memory>

class TWSourceDiffableTreeNode;
class TWSourceViewController;

// How rows appear and vanish in one batch of row updates (the table views' animation options).
namespace TWRowAnimation {
inline constexpr unsigned EffectFade = 0x1;
inline constexpr unsigned SlideUp = 0x10;
inline constexpr unsigned SlideDown = 0x20;
inline constexpr unsigned SlideLeft = 0x30;
// Any change of the visible tree outside an editing transition.
inline constexpr unsigned Ordinary = SlideLeft | EffectFade;
// Rows that come and go while editing mode is switched on, and off.
inline constexpr unsigned EnteringEditing = SlideUp | EffectFade;
inline constexpr unsigned LeavingEditing = SlideDown | EffectFade;
} // namespace TWRowAnimation

// The source list's tree as an item model: the items are the visible sources (the root is the invalid index), read
// from a mirror of the snapshot the outline view shows. The root never reloads it for a change of the tree; it
// hands over the new snapshot and the model turns the difference into row removals, insertions and moves, one
// begin/end pair per run of rows, each applied to the mirror as it is announced, so the model always answers
// exactly what the view was told. Owned by the root source; main thread only.
class TWSourceListOutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role { SourceRole = Qt::UserRole + 1 };

    explicit TWSourceListOutlineModel(QObject *parent = nullptr);
    ~TWSourceListOutlineModel() override;

    // Shows the snapshot as it stands, with a model reset (the first snapshot, or a reload).
    void resetToSnapshot(std::shared_ptr<TWSourceDiffableTreeNode> snapshot);
    // Brings the rows to the snapshot's tree by per-level removals, insertions and upward moves with the given
    // animation; the mirror then equals the snapshot.
    void updateToSnapshot(const std::shared_ptr<TWSourceDiffableTreeNode> &snapshot, unsigned animation);
    // The snapshot the rows show now.
    const TWSourceDiffableTreeNode &shownSnapshot() const { return *m_root; }

    // A bracket of row updates that the view animates as one batch; brackets nest.
    void beginUpdates();
    void endUpdates();
    int nestedUpdatesCount() const { return m_nestedUpdatesCount; }
    // The animation of the row operation being announced, or of the last one.
    unsigned rowAnimationOptions() const { return m_rowAnimationOptions; }

    TWSourceViewController *sourceForIndex(const QModelIndex &index) const;
    QModelIndex indexForSource(const TWSourceViewController *source) const;
    // Tells views that the source's texts changed.
    void sourceDataDidChange(const TWSourceViewController *source);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    void updatesWillBegin();
    void updatesDidEnd();

private:
    TWSourceDiffableTreeNode *nodeForIndex(const QModelIndex &index) const;
    QModelIndex indexForNode(const TWSourceDiffableTreeNode *node) const;
    const TWSourceDiffableTreeNode *findNode(const TWSourceDiffableTreeNode &under,
                                             const TWSourceViewController *source) const;
    void updateLevel(TWSourceDiffableTreeNode &shown, const TWSourceDiffableTreeNode &target);

    std::shared_ptr<TWSourceDiffableTreeNode> m_root;
    int m_nestedUpdatesCount = 0;
    unsigned m_rowAnimationOptions = TWRowAnimation::Ordinary;
};
