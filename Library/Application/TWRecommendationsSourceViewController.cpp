#include "TWRecommendationsSourceViewController.h"

void TWRecommendationsSourceViewController::afterUniqueHelperLibraryManagedObjectContextObjectsDidChangeNotification(
    const foundation::Notification &)
{
    // The engine has not started in this session until it exists, so there is nothing to bring up to date.
    ++m_changeNotificationsReceived;
}
