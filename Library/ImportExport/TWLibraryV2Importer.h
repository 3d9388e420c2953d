#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

// Reads a library kept by version 2 of the application into the open library. Until the import itself exists it
// only knows where such a library lies. Any thread.
class TWLibraryV2Importer {
public:
    // Names version 2's confined data folder.
    static inline const QString TWVersion2BundleIdentifier = QStringLiteral("com.bramblykestrane.library2");

    // "Brambly Library Items.bramblylibrary2" in the "Brambly Library 2" folder of the user's application data when
    // that folder exists, else in the same folder inside version 2's confined data folder.
    static QUrl defaultDataFileURL();
    // The default data file when it exists, else an empty URL.
    static QUrl defaultDataFileURLIfPresent();
};
