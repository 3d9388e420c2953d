/*
 * Takes the library options out of a benchmark's command line and makes sure there is a library to
 * run on. The chosen data folder travels only through the environment, so the arguments must be
 * read before the library's location is first looked up.
 */
#include "BenchmarkArguments.h"

#include "LibraryDocument.h"
#include "LibraryGenerator.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace bench {

namespace {

// The value of `--name=value`, or nothing when the argument is another.
std::optional<QByteArray> optionValue(const QByteArray &argument, const QByteArray &name)
{
    // With the equals sign in the prefix, "--items=500" gives "500" while "--itemsize=5" does not
    // match.
    const QByteArray prefix = name + '=';
    if (!argument.startsWith(prefix))
        return std::nullopt;
    return argument.mid(prefix.size());
}

} // namespace

LibraryBenchmarkArguments readLibraryBenchmarkArguments(int argc, char **argv, const char *repeatOption,
                                                        int defaultRepeatCount)
{
    LibraryBenchmarkArguments arguments;
    arguments.repeatCount = defaultRepeatCount;
    QString dataFolder;
    // Starting at 0 lets the program's name fall through to the remaining arguments as their first
    // entry.
    for (int i = 0; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        // Text that is not a number converts to 0 and is raised to 1, as are negative counts.
        if (const auto items = optionValue(argument, "--items"))
            arguments.itemCount = std::max(1, items->toInt());
        else if (const auto repeats = optionValue(argument, repeatOption))
            arguments.repeatCount = std::max(1, repeats->toInt());
        else if (const auto data = optionValue(argument, "--data"))
            dataFolder = QFileInfo(QString::fromLocal8Bit(*data)).absoluteFilePath();
        else
            arguments.remaining.push_back(argv[i]);
    }
    arguments.remainingCount = int(arguments.remaining.size());
    if (!dataFolder.isEmpty())
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataFolder));
    return arguments;
}

void useOrGenerateLibrary(int itemCount)
{
    // An existing library is used whatever its size; the item count matters only when one is
    // generated.
    if (QFileInfo::exists(LibraryDocument::libraryDatabaseURL().toLocalFile())) {
        std::printf("Using the library in %s\n", qPrintable(LibraryDocument::libraryDatabaseURL().toLocalFile()));
        return;
    }
    std::printf("Generating a library of %d items...\n", itemCount);
    generateLibrary(itemCount);
}

} // namespace bench
