/*
 * Derives a placeholder entry's identifier and title from one popover class name, so entries with
 * the same class name also share an identifier, and passes a commit on to the open popover.
 */
#include "TWGhostedAddShelfSource.h"

#include "TWEditingPopoverViewController.h"
#include "TWManagedRootShelf.h"
#include "TWManagedShelf.h"

TWGhostedAddShelfSource::TWGhostedAddShelfSource(TWSourceViewController *parentSource,
                                                 std::shared_ptr<TWManagedRootShelf> rootShelf,
                                                 QString editViewControllerClass,
                                                 foundation::PredicatePtr fetchPredicate)
    : TWShelfSourceViewController(parentSource, std::move(rootShelf)),
      m_editingPopoverViewControllerClass(std::move(editViewControllerClass))
{
    // Without a predicate the setter is not called, and whatever the base class set up stays in
    // force.
    if (fetchPredicate)
        setMediaFetchPredicate(fetchPredicate);
}

TWGhostedAddShelfSource::~TWGhostedAddShelfSource() = default;

TWSourcePersistentIdentifier TWGhostedAddShelfSource::sourcePersistentIdentifier() const
{
    return QStringLiteral("GhostedAddShelfSource/%1").arg(m_editingPopoverViewControllerClass);
}

QString TWGhostedAddShelfSource::title() const
{
    return TWEditingPopoverViewController::titleForPopoverClass(m_editingPopoverViewControllerClass);
}

bool TWGhostedAddShelfSource::commitEditing()
{
    if (TWEditingPopoverViewController *popover = editingPopoverViewController())
        return popover->commitEditing();
    // With no popover there is nothing to finish, which counts as success, so a subclass may go on
    // to create its object.
    return true;
}
