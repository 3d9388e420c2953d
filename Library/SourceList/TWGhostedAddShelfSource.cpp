#include "TWGhostedAddShelfSource.h"

#include "TWEditingPopoverViewController.h"
#include "TWManagedRootShelf.h"

TWGhostedAddShelfSource::TWGhostedAddShelfSource(TWSourceViewController *parentSource,
                                                 std::shared_ptr<TWManagedRootShelf> rootShelf,
                                                 QString editViewControllerClass,
                                                 foundation::PredicatePtr fetchPredicate)
    : TWShelfSourceViewController(parentSource, rootShelf,
                                  TWEditingPopoverViewController::titleForPopoverClass(editViewControllerClass),
                                  QStringLiteral("GhostedAddShelfSource/%1").arg(editViewControllerClass),
                                  QStringLiteral("PhysicalMedium"), std::move(fetchPredicate), false),
      m_editingPopoverViewControllerClass(std::move(editViewControllerClass))
{
    setSourceManagedObject(std::static_pointer_cast<TWLibraryDocumentManagedObject>(rootShelf));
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
    return true;
}
