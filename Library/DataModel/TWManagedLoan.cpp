#include "TWManagedLoan.h"

#include "SortDescriptor.h"

QList<foundation::SortDescriptor> TWManagedLoanClass::standardSortDescriptors() const
{
    // Soonest due first.
    static const QList<foundation::SortDescriptor> descriptors{sortDescriptorWithKey(QStringLiteral("dueDate"), true)};
    return descriptors;
}

QString TWManagedLoanClass::pluralApplescriptContainerObjectiveCAttributeKey() const
{
    return QStringLiteral("loansForAppleScript");
}

const TWManagedLoanClass &TWManagedLoan::classObject()
{
    static const TWManagedLoanClass loanClass(QStringLiteral("TWManagedLoan"),
                                              &TWLibraryDocumentManagedObject::classObject(), QStringLiteral("Loan"));
    return loanClass;
}

bool TWManagedLoan::isDeletableByUser() const
{
    return true;
}
