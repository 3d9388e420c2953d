#pragma once

#include "TWMediaTableSourceViewController.h"

namespace appkit {
class Popover;
}

// A source showing a shelf of items (every owned item, the media library, a user's shelf): a media table whose
// selected item's details open in a popover over it. Shelves of the user's own library show the scan pane beside
// them. Owned by its parent source; main thread only.
class TWShelfSourceViewController : public TWMediaTableSourceViewController {
    Q_OBJECT
public:
    TWShelfSourceViewController(TWSourceViewController *parentSource, std::shared_ptr<TWManagedRootShelf> rootShelf,
                                QString title, QString persistentIdentifier, QString entityName,
                                foundation::PredicatePtr fetchPredicate, bool isInUsersPersonalLibrary);
    ~TWShelfSourceViewController() override;

    // Deletes the shelf object behind the source (a user shelf), undoably; false when it has none or refuses.
    bool userRequestsDelete() override;

public slots:
    // Opens the details of the selected item (the item just revealed) beside its row.
    void showDetailsPopover(QObject *sender);

private:
    std::unique_ptr<appkit::Popover> m_detailsPopover;
};
