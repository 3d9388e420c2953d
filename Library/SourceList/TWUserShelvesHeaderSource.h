#pragma once

#include "TWOrderedHeaderSourceViewController.h"

class TWYourShelfSourceViewController;

// The "Shelves" header of the source list: the user's own shelves, one source each, in the order the user chose
// (by title, or by hand), followed by the ghosted "New Shelf" entry. Owned by the root source; main thread only.
class TWUserShelvesHeaderSource : public TWOrderedHeaderSourceViewController {
    Q_OBJECT
public:
    TWUserShelvesHeaderSource(TWSourceViewController *parentSource, std::shared_ptr<TWManagedRootShelf> rootShelf);
    ~TWUserShelvesHeaderSource() override;

    QString headerIdentifier() const override;
    QString childManagedObjectsEntityName() const override;
    std::shared_ptr<foundation::Predicate> childManagedObjectsFetchPredicate() const override;
    std::shared_ptr<TWSourceViewController>
    makeChildSourceForFetchedManagedObject(const std::shared_ptr<TWLibraryDocumentManagedObject> &object) override;
    SourceOrderedSet makeSupplementalSuffixSources() override;
    // "Sort %@ by Title": name (or generated name), then UUID.
    QList<TWChildSourceArrangementPtr> preferredChildSourceArrangements() const override;
    bool canBeCollapsed() const override { return true; }
    // "Shelves".
    QString title() const override;

    TWYourShelfSourceViewController *yourShelfSourceForShelf(const std::shared_ptr<TWManagedYourShelf> &shelf) const;
    // The ghost "New Shelf" entry, made on first request.
    TWSourceViewController *yourShelfGhostedAddSource();

    QVariant valueForKey(const QString &key) const override;

private:
    std::shared_ptr<TWSourceViewController> m_yourShelfGhostedAddSource;
};
