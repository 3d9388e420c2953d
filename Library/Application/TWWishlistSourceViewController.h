#pragma once

#include "TWMediaTableSourceViewController.h"

// The items the user wishes to have, under the library header; the recommended items show beside it. A stand-in
// until the friends' and wishlist sources are built: a table of the library's wishlist items. Owned by the library
// header; main thread only.
class TWWishlistSourceViewController : public TWMediaTableSourceViewController {
    Q_OBJECT
public:
    TWWishlistSourceViewController(TWSourceViewController *parentSource, std::shared_ptr<TWManagedRootShelf> rootShelf);
    ~TWWishlistSourceViewController() override;

    // "<root shelf identifier>/Wishlist".
    TWSourcePersistentIdentifier sourcePersistentIdentifier() const override;
    QString rightPaneViewControllerClass() const override
    {
        return QStringLiteral("TWRecommendedItemsPaneViewController");
    }
};
