#pragma once

#include "TWSourceViewController.h"

namespace foundation {
struct Notification;
}

// The recommendations of a library. Here only the hook the unique-media helper calls once it has brought its
// indexes up to date with a change of the library context; the recommendations engine fills it in. Owned by
// the library header source; main thread only.
class TWRecommendationsSourceViewController : public TWSourceViewController {
public:
    using TWSourceViewController::TWSourceViewController;

    virtual void afterUniqueHelperLibraryManagedObjectContextObjectsDidChangeNotification(
        const foundation::Notification &notification);
    int changeNotificationsReceived() const { return m_changeNotificationsReceived; }

private:
    int m_changeNotificationsReceived = 0;
};
