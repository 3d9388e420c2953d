#include "TWRecommendationsSourceViewController.h"

#include "StringTable.h"
#include "StringWithFormat.h"

TWRecommendationsSourceViewController::TWRecommendationsSourceViewController(
    TWSourceViewController *parentSource, std::shared_ptr<TWManagedRootShelf> rootShelf)
    : TWSourceViewController(parentSource, std::move(rootShelf))
{
    setTitle(foundation::localizedString(QStringLiteral("Recommended")));
}

TWSourcePersistentIdentifier TWRecommendationsSourceViewController::sourcePersistentIdentifier() const
{
    return foundation::stringWithFormat(QStringLiteral("%@/Recommendations"), rootShelfIdentifier());
}

void TWRecommendationsSourceViewController::afterUniqueHelperLibraryManagedObjectContextObjectsDidChangeNotification(
    const foundation::Notification &)
{
    // The engine has not started in this session until it exists, so there is nothing to bring up to date.
    ++m_changeNotificationsReceived;
}
