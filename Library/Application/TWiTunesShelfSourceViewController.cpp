/*
 * Gives the inherited owned-items shelf source a localized title of its own; the shelf goes
 * straight to the base class, which supplies the rest of the behaviour.
 */
#include "TWiTunesShelfSourceViewController.h"

#include "StringTable.h"

TWiTunesShelfSourceViewController::TWiTunesShelfSourceViewController(TWSourceViewController *parentSource,
                                                                     std::shared_ptr<TWManagedRootShelf> shelf)
    : TWAllOwnedItemsShelfSourceViewController(parentSource, std::move(shelf))
{}

TWiTunesShelfSourceViewController::~TWiTunesShelfSourceViewController() = default;

QString TWiTunesShelfSourceViewController::title() const
{
    return foundation::localizedString(QStringLiteral("Music Library"));
}
