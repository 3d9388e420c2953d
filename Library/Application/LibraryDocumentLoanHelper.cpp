#include "LibraryDocumentLoanHelper.h"

#include "FetchRequest.h"
#include "LibraryDocument.h"
#include "TWLibraryManagedObjectContext.h"

QList<std::shared_ptr<coredata::ManagedObject>> LibraryDocumentLoanHelper::allLoans() const
{
    LibraryDocument *document = libraryDocument();
    if (!document || !document->libraryManagedObjectContext())
        return {};
    coredata::FetchRequest request(QStringLiteral("Loan"));
    foundation::Error error;
    return document->libraryManagedObjectContext()->executeFetchRequest(request, &error);
}
