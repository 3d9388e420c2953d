#pragma once

#include "LibraryDocumentHelper.h"

// The document's cache of rendered item pictures; the 3-D bookshelf fills it in. Created third of the six helpers,
// invalidated third. Main thread only.
class LibraryDocumentPhotographHelper : public LibraryDocumentHelper {
    Q_OBJECT
public:
    using LibraryDocumentHelper::LibraryDocumentHelper;
};
