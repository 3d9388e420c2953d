#pragma once

#include "TWSourceViewController.h"

// The fourth header of the source list, the place of friends. It has no children of its own
// yet, so it never shows as a row, but it holds its place and identifier in the tree. Owned by the root source;
// main thread only.
class TWFriendsHeaderSource : public TWSourceViewController {
    Q_OBJECT
public:
    TWFriendsHeaderSource(TWSourceViewController *parentSource, std::shared_ptr<TWManagedRootShelf> rootShelf);
    ~TWFriendsHeaderSource() override;

    static QString headerIdentifier() { return QStringLiteral("friends header"); }

    bool drawAsHeader() const override { return true; }
    // "OrderedHeader/" followed by the header identifier.
    TWSourcePersistentIdentifier sourcePersistentIdentifier() const override;
};
