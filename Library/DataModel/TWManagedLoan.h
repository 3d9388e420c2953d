#pragma once

#include "TWLibraryDocumentManagedObject.h"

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
};
