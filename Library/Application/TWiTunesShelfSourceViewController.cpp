#include "TWiTunesShelfSourceViewController.h"

#include "StringTable.h"

TWiTunesShelfSourceViewController::TWiTunesShelfSourceViewController(TWSourceViewController *parentSource,
                                                                     std::shared_ptr<TWManagedRootShelf> shelf)
    : TWAllOwnedItemsShelfSourceViewController(parentSource, std::move(shelf),
                                               foundation::localizedString(QStringLiteral("iTunes")))
{}

TWiTunesShelfSourceViewController::~TWiTunesShelfSourceViewController() = default;
