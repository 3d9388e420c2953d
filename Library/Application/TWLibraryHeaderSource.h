#pragma once

#include "TWSourceViewController.h"

class LibraryDocument;
class TWRecommendationsSourceViewController;

// The "Library" header of the source list with its fixed children: all owned items, the wishlist, the mirrored
// media library and the recommendations. Owned by the root source; main thread only.
class TWLibraryHeaderSource : public TWSourceViewController {
    Q_OBJECT
public:
    // Without a document the children show nothing.
    explicit TWLibraryHeaderSource(LibraryDocument *libraryDocument = nullptr);
    ~TWLibraryHeaderSource() override;

    TWSourceViewController *allOwnedItemsSource() const { return m_allOwnedItemsSource.get(); }
    TWSourceViewController *wishlistSource() const { return m_wishlistSource.get(); }
    TWSourceViewController *iTunesItemsSource() const { return m_iTunesItemsSource.get(); }
    TWRecommendationsSourceViewController *recommendationsSource() const { return m_recommendationsSource.get(); }

    QVariant valueForKey(const QString &key) const override;

private:
    std::shared_ptr<TWSourceViewController> m_allOwnedItemsSource;
    std::shared_ptr<TWSourceViewController> m_wishlistSource;
    std::shared_ptr<TWSourceViewController> m_iTunesItemsSource;
    std::shared_ptr<TWRecommendationsSourceViewController> m_recommendationsSource;
};
