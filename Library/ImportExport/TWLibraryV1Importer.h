#pragma once

#include <QtCore/QUrl>

// Reads a library kept by version 1 of the application into the open library. Until the import itself exists it
// only knows where such a library lies. Any thread.
class TWLibraryV1Importer {
public:
    // "Library Media Data.xml" in the "Brambly Library" folder of the user's application data, symbolic links
    // resolved.
    static QUrl defaultDataFileURL();
    // The default data file when it exists, else an empty URL.
    static QUrl defaultDataFileURLIfPresent();
};
