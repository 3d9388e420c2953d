#pragma once

#include "TWShelfSourceViewController.h"

// Every item of one library (the user's, or the mirrored media library): the first shelf under the library
// header. A stand-in until the shelf sources are built: a shelf listing the items owned by the root shelf.
// Owned by the library header; main thread only.
class TWAllOwnedItemsShelfSourceViewController : public TWShelfSourceViewController {
    Q_OBJECT
public:
    // `shelf` is the root shelf whose owned items are shown.
    TWAllOwnedItemsShelfSourceViewController(TWSourceViewController *parentSource,
                                             std::shared_ptr<TWManagedRootShelf> shelf, QString title = {});
    ~TWAllOwnedItemsShelfSourceViewController() override;

    // "<root shelf identifier>/OwnedItems".
    TWSourcePersistentIdentifier sourcePersistentIdentifier() const override;
};
