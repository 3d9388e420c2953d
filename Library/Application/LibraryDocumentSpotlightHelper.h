#pragma once

#include "LibraryDocumentHelper.h"

// The document's writer of desktop-search stub files. Created fifth of the six helpers, invalidated fifth. Main
// thread only.
class LibraryDocumentSpotlightHelper : public LibraryDocumentHelper {
    Q_OBJECT
public:
    using LibraryDocumentHelper::LibraryDocumentHelper;

    // Rewrites every stub file unless the stubs already belong to this library.
    void rewriteAllMetadataIfPreferencesWriteMarkerDoesNotMatchManagedLibrary();
    int rewriteChecks() const { return m_rewriteChecks; }

private:
    int m_rewriteChecks = 0;
};
