#include "TWManagedLoan.h"

#include "KeyValueCoding.h"
#include "LibraryDocumentInterface.h"
#include "SortDescriptor.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWManagedLibrary.h"
#include "TWManagedPhysicalMedium.h"
#include "UndoManager.h"
#include "Uuid.h"

#include <QtCore/QDateTime>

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

std::shared_ptr<TWManagedObject>
TWManagedLoan::loanWithPhysicalMedium(const std::shared_ptr<TWManagedPhysicalMedium> &medium,
                                      const std::shared_ptr<TWManagedLibrary> &borrower, bool withUndo)
{
    if (!medium)
        return nullptr;
    std::shared_ptr<TWLibraryDocumentManagedObject> current = medium->loan();
    if (current && current->isDeleted())
        current = nullptr;
    if (current) {
        const auto currentBorrower =
            foundation::sharedObjectInValueAs<TWManagedObject>(current->valueForKey(QStringLiteral("borrower")));
        if (borrower && currentBorrower == std::static_pointer_cast<TWManagedObject>(borrower))
            return current;
        current->userRequestsDeleteWithUndo(withUndo);
    }
    if (!borrower || medium->rootShelf() == std::static_pointer_cast<TWManagedObject>(borrower))
        return nullptr;
    LibraryDocumentInterface *document = medium->libraryDocument();
    const QVariantMap attributes{
        {QStringLiteral("uuidString"), foundation::uuidString()},
        {QStringLiteral("loanDate"), QDateTime::currentDateTimeUtc()},
        {QStringLiteral("borrowerAsUUIDStringOrStrings"), borrower->uuidString()},
        {QStringLiteral("physicalMediumAsUUIDStringOrStrings"), medium->uuidString()},
    };
    auto loan = classObject().insertManagedObjectWithAttributeDictionary(attributes, document, withUndo);
    foundation::UndoManager *undoManager = document ? document->undoManager() : nullptr;
    if (withUndo && undoManager && !undoManager->isUndoing() && !undoManager->isRedoing()) {
        QString name = borrower->fullName();
        name.replace(QLatin1Char('%'), QStringLiteral("%%"));
        const QString format =
            foundation::stringWithFormat(foundation::localizedString(QStringLiteral("Loan %%@ to %@")), {name});
        undoManager->setActionName(TWManagedPhysicalMedium::localizedMenuAppropriateStringForMedium(*medium, format));
    }
    return loan;
}
