#pragma once

#include "TWLibraryDocumentManagedObject.h"

class TWManagedLibrary;
class TWManagedPhysicalMedium;

// The class side of loans: their standard order and scripting element key.
class TWManagedLoanClass : public TWLibraryDocumentManagedObjectClass {
public:
    using TWLibraryDocumentManagedObjectClass::TWLibraryDocumentManagedObjectClass;
    QList<foundation::SortDescriptor> standardSortDescriptors() const override;
    QString pluralApplescriptContainerObjectiveCAttributeKey() const override;
};

// One item lent to a person (its borrower, a library). The user may end it (delete it) at any time.
class TWManagedLoan : public TWLibraryDocumentManagedObject {
public:
    static const TWManagedLoanClass &classObject();
    bool isDeletableByUser() const override;

    // Makes the library the borrower of the item: answers the current loan when it already is; when the borrower is
    // null or the item's own root shelf, ends the current loan and answers null; otherwise ends any current loan and
    // answers a new one dated now. With undo every change is undoable and the step is named.
    static std::shared_ptr<TWManagedObject>
    loanWithPhysicalMedium(const std::shared_ptr<TWManagedPhysicalMedium> &medium,
                           const std::shared_ptr<TWManagedLibrary> &borrower, bool withUndo);
};
