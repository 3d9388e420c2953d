#include "LibraryDocumentSpotlightHelper.h"

void LibraryDocumentSpotlightHelper::rewriteAllMetadataIfPreferencesWriteMarkerDoesNotMatchManagedLibrary()
{
    // The stub writer is not part of this build; the check only records that the document asked.
    ++m_rewriteChecks;
}
