#pragma once

#include "TWAllOwnedItemsShelfSourceViewController.h"

// The items mirrored from the system's media library, under the library header. A stand-in until the shelf
// sources are built. Owned by the library header; main thread only.
class TWiTunesShelfSourceViewController : public TWAllOwnedItemsShelfSourceViewController {
    Q_OBJECT
public:
    // `shelf` is the document's media-library root shelf.
    TWiTunesShelfSourceViewController(TWSourceViewController *parentSource, std::shared_ptr<TWManagedRootShelf> shelf);
    ~TWiTunesShelfSourceViewController() override;

    QString title() const override;
};
