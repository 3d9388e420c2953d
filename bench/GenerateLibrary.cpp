// Writes a library of generated items where the application finds it, for benchmarks and for trying large
// libraries by hand.
// Run: build/bench/GenerateLibrary <data folder> [--items=N]   (100 000 items by default)
// The library goes to "<data folder>/Brambly Library 3", as the application finds it with XDG_DATA_HOME set to the
// data folder. A folder that already holds a library is left alone.

#include "LibraryDocument.h"
#include "LibraryGenerator.h"
#include "TWApplication.h"
#include "TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cstdio>

int main(int argc, char **argv)
{
    QString dataFolder;
    int itemCount = 100000;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument.startsWith("--items=")) {
            bool valid = false;
            itemCount = argument.mid(8).toInt(&valid);
            if (!valid || itemCount < 1) {
                std::fprintf(stderr, "GenerateLibrary: --items needs a positive number, not “%s”.\n",
                             argument.mid(8).constData());
                return 2;
            }
        } else if (!argument.startsWith("--") && dataFolder.isEmpty()) {
            dataFolder = QFileInfo(QString::fromLocal8Bit(argument)).absoluteFilePath();
        } else {
            std::fprintf(stderr, "Usage: GenerateLibrary <data folder> [--items=N]\n");
            return 2;
        }
    }
    if (dataFolder.isEmpty()) {
        std::fprintf(stderr, "Usage: GenerateLibrary <data folder> [--items=N]\n");
        return 2;
    }
    // Settings, caches and buses of a throw-away home, so nothing of the user's is read or written; only the data
    // folder is the one given.
    testing_support::prepareTestEnvironment();
    if (!QDir().mkpath(dataFolder)) {
        std::fprintf(stderr, "GenerateLibrary: cannot make the folder %s.\n", qPrintable(dataFolder));
        return 1;
    }
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataFolder));
    TWApplication application(argc, argv);
    const QString database = LibraryDocument::libraryDatabaseURL().toLocalFile();
    if (QFileInfo::exists(database)) {
        std::fprintf(stderr, "GenerateLibrary: %s already holds a library; choose an empty folder.\n",
                     qPrintable(database));
        return 1;
    }
    std::printf("Generating a library of %d items in %s...\n", itemCount, qPrintable(database));
    bench::generateLibrary(itemCount);
    std::printf("Done. Open it with XDG_DATA_HOME=%s\n", qPrintable(dataFolder));
    return 0;
}
