#pragma once

#include "TWSourceViewController.h"

// The third header of the source list, the place of the publishing sites. It has no children of its own
// yet, so it never shows as a row, but it holds its place and identifier in the tree. Owned by the root source;
// main thread only.
class TWPublishHeaderSource : public TWSourceViewController {
    Q_OBJECT
public:
    TWPublishHeaderSource(TWSourceViewController *parentSource, std::shared_ptr<TWManagedRootShelf> rootShelf);
    ~TWPublishHeaderSource() override;

    static QString headerIdentifier() { return QStringLiteral("publish sites header"); }

    bool drawAsHeader() const override { return true; }
    // "OrderedHeader/" followed by the header identifier.
    TWSourcePersistentIdentifier sourcePersistentIdentifier() const override;
};
