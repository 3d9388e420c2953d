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
    TWRecommendationsSourceViewController(TWSourceViewController *parentSource,
                                          std::shared_ptr<TWManagedRootShelf> rootShelf);

    TWSourcePersistentIdentifier sourcePersistentIdentifier() const override;
    bool hasView() const override { return false; }
    QString rightPaneViewControllerClass() const override { return QStringLiteral("TWRatedItemsPaneViewController"); }

    virtual void afterUniqueHelperLibraryManagedObjectContextObjectsDidChangeNotification(
        const foundation::Notification &notification);
    int changeNotificationsReceived() const { return m_changeNotificationsReceived; }

private:
    int m_changeNotificationsReceived = 0;
};
