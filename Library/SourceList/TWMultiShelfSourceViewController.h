#pragma once

#include "TWShelfSourceViewController.h"

// The combined shelf displayed while several shelves or friends are selected together: not part of the source
// tree, made by the root source on first need and kept by it. This form holds the selected shelves and names
// itself after them; it lists no items of its own. Main thread only.
class TWMultiShelfSourceViewController : public TWShelfSourceViewController {
    Q_OBJECT
public:
    explicit TWMultiShelfSourceViewController(std::shared_ptr<TWManagedRootShelf> rootShelf);
    ~TWMultiShelfSourceViewController() override;

    // The selected shelf sources in selection order; empty while at most one source is selected. Observable.
    const TWSourceList &subshelves() const { return m_subshelves; }
    void setSubshelves(const TWSourceList &subshelves);

    // "%d Shelves", or "%d Friends" when every subshelf is a friend.
    QString title() const override;

    QVariant valueForKey(const QString &key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;

private:
    TWSourceList m_subshelves;
};
