#pragma once

#include "TWPublishingUploadOperation.h"

// Writes a site into a folder (a "file" URL) or the synced folder (a "dropbox" URL naming it): the tree goes to a
// sibling temporary folder and is then swapped in for "<folder>/<root name>", so the old site stays whole until
// the new one is complete; then the covers are rendered and written into its covers folder one at a time, which
// is the whole of the progress. Thread rules of TWPublishingUploadOperation.
class TWFolderPublishingUploadOperation : public TWPublishingUploadOperation {
protected:
    void main() override;
};
