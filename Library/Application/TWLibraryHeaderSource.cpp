#include "TWLibraryHeaderSource.h"

#include "TWRecommendationsSourceViewController.h"

TWLibraryHeaderSource::TWLibraryHeaderSource()
    : TWSourceViewController(QStringLiteral("Library")),
      m_allOwnedItemsSource(std::make_shared<TWSourceViewController>(QStringLiteral("All Items"))),
      m_wishlistSource(std::make_shared<TWSourceViewController>(QStringLiteral("Wishlist"))),
      m_iTunesItemsSource(std::make_shared<TWSourceViewController>(QStringLiteral("iTunes"))),
      m_recommendationsSource(
          std::make_shared<TWRecommendationsSourceViewController>(QStringLiteral("Recommendations")))
{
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
    if (key == u"recommendationsSource")
        return foundation::objectValue(std::static_pointer_cast<TWSourceViewController>(m_recommendationsSource));
    return TWSourceViewController::valueForKey(key);
}
