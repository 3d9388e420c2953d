#pragma once

// The children's classes are complete here: callers treat them as sources.
#include "TWAllOwnedItemsShelfSourceViewController.h"
#include "TWRecommendationsSourceViewController.h"
#include "TWSourceViewController.h"
#include "TWWishlistSourceViewController.h"
#include "TWiTunesShelfSourceViewController.h"

class LibraryDocument;

// The first header of the source list, titled with the product name: all owned items, the recommendations, the
// wishlist, the mirrored media library and one shelf per media type (hidden while only one type has items). Shows
// progress while the library saves, and takes items dropped on it: new ones are added to the library, friends'
// items borrowed, the user's lent items checked in. Owned by the root source; main thread only.
class TWLibraryHeaderSource : public TWSourceViewController {
    Q_OBJECT
public:
    TWLibraryHeaderSource(TWSourceViewController *parentSource, std::shared_ptr<TWManagedRootShelf> rootShelf);
    // On the document's library.
    TWLibraryHeaderSource(TWSourceViewController *parentSource, LibraryDocument *libraryDocument);
    ~TWLibraryHeaderSource() override;

    bool drawAsHeader() const override { return true; }
    bool canBeCollapsed() const override { return false; }
    TWSourcePersistentIdentifier sourcePersistentIdentifier() const override;
    // "Brambly Library".
    QString title() const override;
    // The base arrangement without a per-type shelf that would be the only one shown.
    TWSourceList arrangeVisibleChildSources(const TWSourceList &childSources, bool forEditing) const override;
    bool canDuplicateChildSource(const TWSourceViewController *) const override { return false; }
    // Copy (add) for items not in any library, link for friends' items to borrow and, while another library is
    // shown, for the user's lent items to check in; none otherwise.
    TWDragOperationMask
    dragOperationMaskForMediumPasteboardProxy(const TWMediumAttributesPasteboardProxy &proxy) const override;
    // Adds, borrows and checks in the dropped items in one undo step named after what happened; false when nothing
    // happened.
    bool acceptDrop(const QDropEvent &drop, QWidget *view) override;

    // 1 normally, 0 while the library context saves.
    double normalizedProgress() const override { return m_normalizedProgress; }
    void setNormalizedProgress(double progress);

    TWAllOwnedItemsShelfSourceViewController *allOwnedItemsSource() const { return m_allOwnedItemsSource.get(); }
    TWRecommendationsSourceViewController *recommendationsSource() const { return m_recommendationsSource.get(); }
    TWWishlistSourceViewController *wishlistSource() const { return m_wishlistSource.get(); }
    TWiTunesShelfSourceViewController *iTunesItemsSource() const { return m_iTunesItemsSource.get(); }

    // Scripting: the library's loans, in their standard order.
    QVariantList loansForAppleScript() const;
    QVariant valueInLoansForAppleScriptWithUniqueID(const QVariant &uniqueID) const;
    // Ends the loan at the index; other indexes do nothing.
    void removeFromLoansForAppleScriptAtIndex(qsizetype index);

    QVariant valueForKey(const QString &key) const override;

private:
    std::shared_ptr<TWAllOwnedItemsShelfSourceViewController> m_allOwnedItemsSource;
    std::shared_ptr<TWRecommendationsSourceViewController> m_recommendationsSource;
    std::shared_ptr<TWWishlistSourceViewController> m_wishlistSource;
    std::shared_ptr<TWiTunesShelfSourceViewController> m_iTunesItemsSource;
    double m_normalizedProgress = 1.0;
    quint64 m_willSaveObservation = 0;
    quint64 m_didSaveObservation = 0;
};
