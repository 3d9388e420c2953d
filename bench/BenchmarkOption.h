#pragma once

#include <cstdlib>
#include <cstring>

namespace bench {

// The number given as `name=N` on the command line (name with its dashes), or `fallback` when it is not given.
inline int intOption(int argc, char **argv, const char *name, int fallback)
{
    const std::size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=')
            return std::atoi(argv[i] + length + 1);
    return fallback;
}

} // namespace bench
