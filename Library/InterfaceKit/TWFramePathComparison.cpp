#include "TWFramePathComparison.h"

#include <QtCore/QFileInfo>

#include <limits>

namespace {

// The number a frame name ends in: the leading integer of its last "-" part (optional sign, then digits, as far as
// they go; 0 when there are none), clamped to the range of a 64-bit integer.
qint64 frameNumber(const QString &path)
{
    const QString name = QFileInfo(path).completeBaseName();
    const QString last = name.mid(name.lastIndexOf(QLatin1Char('-')) + 1).trimmed();
    qsizetype index = 0;
    bool negative = false;
    if (index < last.size() && (last.at(index) == QLatin1Char('+') || last.at(index) == QLatin1Char('-'))) {
        negative = last.at(index) == QLatin1Char('-');
        ++index;
    }
    constexpr qint64 limit = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (; index < last.size() && last.at(index).isDigit() && last.at(index).unicode() < 128; ++index) {
        const int digit = last.at(index).unicode() - '0';
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return negative ? -value : value;
}

} // namespace

namespace TW {

int compareFramePath(const QString &left, const QString &right)
{
    const qint64 a = frameNumber(left);
    const qint64 b = frameNumber(right);
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace TW
