#pragma once

#include <QtCore/QList>

#include <algorithm>

namespace bench {

// Benchmarks report medians: one slow run (a page cache filling, another process) must not move the figure.
inline double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

} // namespace bench
