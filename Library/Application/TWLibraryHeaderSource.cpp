/*
 * Creates the four fixed children of the "Library" header in the constructor and makes them
 * reachable by key. The item lists are tied to a root shelf by a predicate: all items and the
 * wishlist to the library, the iTunes items to their own root shelf. Where that shelf is missing,
 * a plain source with the same title and identifier takes the place.
 */
#include "TWLibraryHeaderSource.h"

#include "KeyValueCoding.h"
#include "LibraryDocument.h"
#include "StringTable.h"
#include "TWManagedITunesRootShelf.h"
#include "TWManagedLibrary.h"
#include "TWManagedPhysicalMedium.h"
#include "TWRecommendationsSourceViewController.h"
#include "TWShelfSourceViewController.h"

namespace {

foundation::PredicatePtr inRootShelf(const QVariant &rootShelf)
{
    return foundation::Predicate::predicateWithFormat(QStringLiteral("rootShelf = %@"), {rootShelf});
}

std::shared_ptr<TWSourceViewController> shelfSource(const QString &title, const QString &identifier,
                                                    const QVariant &rootShelf, bool isInUsersPersonalLibrary)
{
    // A plain source has no entity and no predicate, so the row stays in the list with nothing to
    // fetch.
    if (foundation::isNil(rootShelf))
        return std::make_shared<TWSourceViewController>(title, identifier);
    return std::make_shared<TWShelfSourceViewController>(title, identifier, TWMediumEntityName, inRootShelf(rootShelf),
                                                         isInUsersPersonalLibrary);
}

} // namespace

TWLibraryHeaderSource::TWLibraryHeaderSource(LibraryDocument *libraryDocument)
    : TWSourceViewController(foundation::localizedString(QStringLiteral("Library")), QStringLiteral("Library"))
{
    // A missing document and a null shelf both end up as a nil value, so one isNil test covers the
    // two cases.
    const QVariant library = libraryDocument ? foundation::objectValue(libraryDocument->library()) : QVariant();
    const QVariant iTunesRootShelf =
        libraryDocument ? foundation::objectValue(libraryDocument->iTunesRootShelf()) : QVariant();
    m_allOwnedItemsSource = shelfSource(foundation::localizedString(QStringLiteral("All Items")),
                                        QStringLiteral("Library/OwnedItems"), library, true);
    // Follows the same nil rule as shelfSource, but needs its own branch because the wishlist is a
    // table of WishlistMedium objects.
    if (foundation::isNil(library))
        m_wishlistSource = std::make_shared<TWSourceViewController>(
            foundation::localizedString(QStringLiteral("Wishlist")), QStringLiteral("Library/Wishlist"));
    else
        m_wishlistSource = std::make_shared<TWMediaTableSourceViewController>(
            foundation::localizedString(QStringLiteral("Wishlist")), QStringLiteral("Library/Wishlist"),
            QStringLiteral("WishlistMedium"), inRootShelf(library));
    // Applies to either kind of source made above; the pane's class is given by name.
    m_wishlistSource->setRightPaneViewControllerClass(QStringLiteral("TWRecommendedItemsPaneViewController"));
    // Depends on the iTunes root shelf alone, so it can be filled while the library is nil and the
    // other way round. It is marked as not being part of the user's personal library.
    m_iTunesItemsSource = shelfSource(foundation::localizedString(QStringLiteral("iTunes")),
                                      QStringLiteral("iTunes/OwnedItems"), iTunesRootShelf, false);
    // Made the same way with or without a document, as it takes no shelf.
    m_recommendationsSource = std::make_shared<TWRecommendationsSourceViewController>(
        foundation::localizedString(QStringLiteral("Recommended")), QStringLiteral("Library/Recommendations"));
    m_recommendationsSource->setRightPaneViewControllerClass(QStringLiteral("TWRatedItemsPaneViewController"));

    // The members keep shared pointers to the same objects the child list receives, so the
    // accessors and keys need no search by position.
    addChildSource(m_allOwnedItemsSource);
    addChildSource(m_wishlistSource);
    addChildSource(m_iTunesItemsSource);
    addChildSource(m_recommendationsSource);
}

TWLibraryHeaderSource::~TWLibraryHeaderSource() = default;

QVariant TWLibraryHeaderSource::valueForKey(const QString &key) const
{
    if (key == u"allOwnedItemsSource")
        return foundation::objectValue(m_allOwnedItemsSource);
    if (key == u"wishlistSource")
        return foundation::objectValue(m_wishlistSource);
    if (key == u"iTunesItemsSource")
        return foundation::objectValue(m_iTunesItemsSource);
    // Cast to the base type so that this key yields the same pointer type as the other three.
    if (key == u"recommendationsSource")
        return foundation::objectValue(std::static_pointer_cast<TWSourceViewController>(m_recommendationsSource));
    // Keys not named here are left to the base class.
    return TWSourceViewController::valueForKey(key);
}
