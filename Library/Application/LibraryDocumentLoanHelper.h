#pragma once

#include "LibraryDocumentHelper.h"

#include <QtCore/QList>

#include <memory>

namespace coredata {
class ManagedObject;
}

// The document's loan helper: the library's loans and, once the loans subsystem fills it in, the calendar of due
// dates. Created second of the six helpers, invalidated second. Main thread only.
class LibraryDocumentLoanHelper : public LibraryDocumentHelper {
    Q_OBJECT
public:
    using LibraryDocumentHelper::LibraryDocumentHelper;

    // Every loan of the library.
    QList<std::shared_ptr<coredata::ManagedObject>> allLoans() const;
};
