#pragma once

#include "TWChildSourceArrangement.h"
#include "TWSourceViewController.h"

#include <QtCore/QHash>

class QMouseEvent;
class TWChildSourceReorderDrag;
class TWManagedHeaderSource;

namespace appkit {
class ArrayController;
}

// A header of the source list whose children are the sources of one kind of library object (the user's shelves,
// friends, publishing sites): it fetches the objects, keeps one child source per object (reused by UUID), orders
// them by a named arrangement or by the objects' manual order, duplicates children, runs the reorder drag of a
// child's grabber and remembers the chosen arrangement in its header object. Fixed sources may come before and
// after the fetched ones. Abstract: a subclass names the header, the entity and predicate of its children, makes
// their sources and lists its arrangements, and calls startManagingChildSources() at the end of its constructor.
// Owned by the root source; main thread only.
class TWOrderedHeaderSourceViewController : public TWSourceViewController {
    Q_OBJECT
public:
    using SourceOrderedSet = TWSourceList;

    ~TWOrderedHeaderSourceViewController() override;

    bool drawAsHeader() const override { return true; }
    bool canBeCollapsed() const override { return true; }
    bool isDeletableByUser() const override { return false; }
    // "OrderedHeader/" followed by the header identifier.
    TWSourcePersistentIdentifier sourcePersistentIdentifier() const override;

    // One menu item per arrangement, checked when in effect; nothing for a single arrangement already in effect.
    void addSortingOptionsToContextMenu(QMenu *menu) override;
    // Only fetched children of the header's own entity: the ghost "add" entry and the fixed sources keep the root
    // shelf as their object and must never be copied.
    bool canDuplicateChildSource(const TWSourceViewController *child) const override;
    // Copies the child's object with a new UUID, last in the manual order, in one undo step; null when refused.
    std::shared_ptr<TWSourceViewController> userRequestsDuplicateChildSource(TWSourceViewController *child) override;

    // --- What a subclass supplies ---
    virtual QString headerIdentifier() const = 0;
    virtual QString childManagedObjectsEntityName() const = 0;
    virtual std::shared_ptr<foundation::Predicate> childManagedObjectsFetchPredicate() const = 0;
    // Never null.
    virtual std::shared_ptr<TWSourceViewController>
    makeChildSourceForFetchedManagedObject(const std::shared_ptr<TWLibraryDocumentManagedObject> &object) = 0;
    virtual SourceOrderedSet makeSupplementalPrefixSources() { return {}; }
    virtual SourceOrderedSet makeSupplementalSuffixSources() { return {}; }
    // At least one; the same objects on every call; the first is a new header's arrangement.
    virtual QList<TWChildSourceArrangementPtr> preferredChildSourceArrangements() const = 0;

    // --- Children ---
    // The child whose object has the object's UUID, else null.
    TWSourceViewController *sourceForManagedObject(const std::shared_ptr<coredata::ManagedObject> &object) const;
    // The largest order of the fetched children's objects, at least 0, plus 10000: where a new child goes last.
    double orderForNewChildSource() const;
    const SourceOrderedSet &childSourcesBackedByManagedObjects() const { return m_childSourcesBackedByManagedObjects; }
    // Those of them shown now, in the same order. Observable.
    SourceOrderedSet visibleChildSourcesBackedByManagedObjects() const;
    // The fetched children that are shelves with items.
    SourceOrderedSet childShelfSourcesWithMedia() const;
    const std::shared_ptr<TWManagedHeaderSource> &headerSourceManagedObject() const
    {
        return m_headerSourceManagedObject;
    }

    // --- Arrangement ---
    // The order in effect: the arrangement's, or order then UUID for the manual order. While a reorder drag runs,
    // the dragged order is imposed on top of it (see forcedVisibleChildSourceOrderDuringDrag). Observable.
    QList<foundation::SortDescriptor> currentSourceSortDescriptors() const;
    TWChildSourceArrangementPtr childSourceArrangementWithIdentifier(const QString &identifier) const;
    // Null for the manual order.
    TWChildSourceArrangementPtr childSourceArrangement() const;
    // Stores the arrangement (null: manual order) with undo and names the step after it.
    void setChildSourceArrangement(const TWChildSourceArrangementPtr &arrangement);
    // The arrangement that would put the visible fetched children in their present order; null for none or when
    // fewer than two are shown.
    TWChildSourceArrangementPtr currentImplicitChildSourceArrangement() const;

    // --- Reorder drag ---
    // Starts dragging the child's row by its grabber (the mouse press on it); the drag follows the mouse until
    // the button is released. Nothing when the child is not a shown fetched child, a drag runs, or the row has
    // no widget.
    void beginDragToReorderChildSource(TWSourceViewController *child, const QMouseEvent &event);
    bool isDraggingToReorderChild() const;
    // The children's order while a drag runs (the dragged child at its current place); empty otherwise.
    const SourceOrderedSet &forcedVisibleChildSourceOrderDuringDrag() const
    {
        return m_forcedVisibleChildSourceOrderDuringDrag;
    }
    void setForcedVisibleChildSourceOrderDuringDrag(const SourceOrderedSet &order);
    // Stores a finished drag: nothing when the order did not change; the arrangement that gives the new order when
    // there is one; else new order values (a midpoint, a step beyond the end, or all renumbered), named "Move %@".
    void applyReorderOfChildSource(TWSourceViewController *child, const SourceOrderedSet &startingOrder,
                                   const SourceOrderedSet &newOrder);

    QVariant valueForKey(const QString &key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;

public slots:
    // Menu action: the sender's tag (an int property "tag", or a QAction's data) indexes the arrangements.
    void takeChildSourceArrangementFrom(QObject *sender);

protected:
    TWOrderedHeaderSourceViewController(TWSourceViewController *parentSource,
                                        std::shared_ptr<TWManagedRootShelf> rootShelf);
    // Fetches or makes the header object, asks for the fixed sources, fetches the children and starts following
    // them. Called once by the concrete subclass at the end of its constructor, when its overrides answer.
    void startManagingChildSources();

private:
    void rebuildChildSources();
    void contextObjectsDidChange(const QVariantMap &userInfo);
    QVariantList sortedChildObjects() const;
    void setChildSourcesBackedByManagedObjects(const SourceOrderedSet &sources);
    QString childSourceArrangementIdentifier() const;

    SourceOrderedSet m_childSourcesBackedByManagedObjects;
    SourceOrderedSet m_forcedVisibleChildSourceOrderDuringDrag;
    std::shared_ptr<TWManagedHeaderSource> m_headerSourceManagedObject;
    std::shared_ptr<appkit::ArrayController> m_childManagedObjectsController;
    QHash<QString, std::shared_ptr<TWSourceViewController>> m_childSourcesByUUID;
    SourceOrderedSet m_supplementalPrefixSources;
    SourceOrderedSet m_supplementalSuffixSources;
    int m_rebuildingChildren = 0;
    quint64 m_contextObservation = 0;
    QList<std::shared_ptr<foundation::ObservationToken>> m_observers;
    std::unique_ptr<TWChildSourceReorderDrag> m_reorderDrag;
};
