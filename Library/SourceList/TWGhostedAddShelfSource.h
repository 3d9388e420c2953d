#pragma once

#include "TWShelfSourceViewController.h"

// A greyed entry at the end of a header, shown only in editing mode, for adding an object: its editing popover
// describes the new object and OK creates it. A shelf source without a shelf: it keeps the root shelf it was made
// with as its object. Owned by its header; main thread only.
class TWGhostedAddShelfSource : public TWShelfSourceViewController {
    Q_OBJECT
public:
    // The popover class (a registered TWEditingPopoverViewController class name) also names and titles the entry.
    TWGhostedAddShelfSource(TWSourceViewController *parentSource, std::shared_ptr<TWManagedRootShelf> rootShelf,
                            QString editViewControllerClass, foundation::PredicatePtr fetchPredicate = nullptr);
    ~TWGhostedAddShelfSource() override;

    bool isGhostSource() const override { return true; }
    // "GhostedAddShelfSource/" and the popover class name.
    TWSourcePersistentIdentifier sourcePersistentIdentifier() const override;
    // The popover class's title.
    QString title() const override;
    QString editingPopoverViewControllerClass() const override { return m_editingPopoverViewControllerClass; }
    // A ghost entry shows no shelf: no empty-shelf text.
    bool populateWhyNoMediaView() override { return false; }

    // Finishes the entry's editors (its open popover); a subclass then creates the object. False creates nothing.
    virtual bool commitEditing();
    // Throws the description away.
    virtual void discardEditing() {}

private:
    QString m_editingPopoverViewControllerClass;
};
