#pragma once

#include <vector>

namespace bench {

// What a library benchmark is told on its command line: --items=N (the size of a library generated where there is
// none), a repeat count under the benchmark's own option (--runs=R, --pages=P) and --data=FOLDER (a library
// GenerateLibrary wrote, or the folder to write one into). The rest is left for Qt and Google Benchmark.
struct LibraryBenchmarkArguments {
    int itemCount = 100000;
    int repeatCount = 1;
    // Unread arguments, the program's name first; `remainingCount` is handed to QApplication and
    // benchmark::Initialize, which may lower it.
    std::vector<char *> remaining;
    int remainingCount = 0;
};

// Reads the options and, with --data, points XDG_DATA_HOME at its folder. Call before the application is made.
LibraryBenchmarkArguments readLibraryBenchmarkArguments(int argc, char **argv, const char *repeatOption,
                                                        int defaultRepeatCount);

// Uses the library the application would open, generating one of `itemCount` items where there is none. Needs a
// TWApplication.
void useOrGenerateLibrary(int itemCount);

} // namespace bench
