/*
 * Sums, extremes, interpolation and sign-change counting over float arrays, with loops shaped for
 * the vector unit and the order of the arithmetic kept fixed. The sums share laneSum and the
 * extremes share laneExtreme, so each of those routines supplies just its term or its comparison.
 * The others are simple loops, apart from vlint, which takes four positions at a time. Nothing is
 * kept between calls, and lengths and table positions are not checked, so the ranges given in the
 * header are the caller's duty.
 */
#include "VectorDSP.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace BK::vdsp {

namespace {

constexpr std::size_t Lanes = 8;

// Eight independent partial sums, so the loop vectorises without reassociating a single accumulator.
template <class Term> float laneSum(std::size_t n, Term term)
{
    float lanes[Lanes] = {};
    std::size_t i = 0;
    for (; i + Lanes <= n; i += Lanes)
        for (std::size_t l = 0; l < Lanes; ++l)
            lanes[l] += term(i + l);
    // The tail is summed on its own, then the lanes are added in order 0 to 7. For n = 21 the
    // lanes take elements 0 to 15 and the tail 16 to 20. sumsOfMagnitudesOfSumByColumn adds in
    // this same order, so changing it here would end their bit-for-bit match.
    float sum = 0;
    for (; i < n; ++i)
        sum += term(i);
    for (float lane : lanes)
        sum += lane;
    return sum;
}

// Reads the raw bit, so −0.0 counts as negative, which value < 0 would not report.
bool signBit(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits >> 31;
}

V4 load4(const float *a)
{
    V4 v;
    std::memcpy(&v, a, sizeof v);
    return v;
}

// Eight running extremes side by side in two vector registers, then the rest and the eight lanes in order;
// `better(x, y)` says x replaces y, for single values and for four at once.
template <class Better> float laneExtreme(const float *a, std::size_t n, Better better)
{
    // Every lane starts from a real element, so n must be at least 1, and lanes left untouched
    // when n < 8 cannot alter the answer.
    V4 low = {a[0], a[0], a[0], a[0]};
    V4 high = low;
    std::size_t i = 0;
    for (; i + Lanes <= n; i += Lanes) {
        const V4 x = load4(a + i);
        const V4 y = load4(a + i + 4);
        // The comparison gives a mask and ?: selects lane by lane; on a tie the earlier value
        // stays.
        low = better(x, low) ? x : low;
        high = better(y, high) ? y : high;
    }
    float m = a[0];
    for (; i < n; ++i)
        m = better(a[i], m) ? a[i] : m;
    for (int l = 0; l < 4; ++l)
        m = better(low[l], m) ? low[l] : m;
    for (int l = 0; l < 4; ++l)
        m = better(high[l], m) ? high[l] : m;
    return m;
}

} // namespace

void vrsum(const float *a, float scale, float *c, std::size_t n)
{
    if (n == 0)
        return;
    float sum = 0;
    c[0] = 0;
    // Starts at 1, so a[0] is never read: with scale 2, {5, 1, 2} gives {0, 2, 6}.
    for (std::size_t i = 1; i < n; ++i) {
        sum += scale * a[i];
        c[i] = sum;
    }
}

void vfltu8(const std::uint8_t *a, std::ptrdiff_t stride, float *c, std::size_t n)
{
    // The index is made signed before multiplying, so a stride of −4 reaches a[−8] at i = 2.
    for (std::size_t i = 0; i < n; ++i)
        c[i] = float(a[std::ptrdiff_t(i) * stride]);
}

float sve(const float *a, std::size_t n)
{
    return laneSum(n, [a](std::size_t i) { return a[i]; });
}

float svesq(const float *a, std::size_t n)
{
    return laneSum(n, [a](std::size_t i) { return a[i] * a[i]; });
}

float svemg(const float *a, std::size_t n)
{
    return laneSum(n, [a](std::size_t i) { return std::fabs(a[i]); });
}

float dotpr(const float *a, const float *b, std::size_t n)
{
    return laneSum(n, [a, b](std::size_t i) { return a[i] * b[i]; });
}

float sumOfMagnitudesOfSum(const float *a, const float *b, std::size_t n)
{
    return laneSum(n, [a, b](std::size_t i) { return std::fabs(a[i] + b[i]); });
}

float minv(const float *a, std::size_t n)
{
    return laneExtreme(a, n, [](auto x, auto y) { return x < y; });
}

float maxv(const float *a, std::size_t n)
{
    return laneExtreme(a, n, [](auto x, auto y) { return x > y; });
}

void vgenp(const float *values, const float *positions, float *c, std::size_t n, std::size_t m)
{
    std::size_t segment = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float x = float(i);
        if (x <= positions[0]) {
            c[i] = values[0];
        } else if (positions[m - 1] < x) {
            c[i] = values[m - 1];
        } else {
            // x only grows, so segment never moves back. The branches above rule out both ends, so
            // the search stops inside the table. Two equal positions cannot enclose x, so that
            // segment is skipped and never divides by zero. Points (2, 10) and (4, 20) give 15 at
            // x = 3.
            while (!(positions[segment] < x && x <= positions[segment + 1]))
                ++segment;
            c[i] = values[segment] + (values[segment + 1] - values[segment]) * (x - positions[segment]) /
                                         (positions[segment + 1] - positions[segment]);
        }
    }
}

void vlint(const float *table, const float *positions, float *c, std::size_t n, std::size_t tableCount)
{
    // Four at a time: the indexes and fractions in the vector unit; each entry is read with its neighbour in one
    // load, except where an index reaches the last entry.
    const auto last = std::int32_t(tableCount - 1);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const V4 p = load4(positions + i);
        // Truncates toward zero: position 2.25 gives index 2 and fraction 0.25.
        const V4i index = __builtin_convertvector(p, V4i);
        const V4 fraction = p - __builtin_convertvector(index, V4);
        std::int32_t at[4];
        std::memcpy(at, &index, sizeof at);
        V4 here, next;
        if (std::max(std::max(at[0], at[1]), std::max(at[2], at[3])) < last) {
            float pairs[8];
            for (int l = 0; l < 4; ++l)
                std::memcpy(pairs + 2 * l, table + at[l], 2 * sizeof(float));
            const V4 low = load4(pairs);
            const V4 high = load4(pairs + 4);
            // pairs alternates entry and neighbour, so the even slots are the entries and the odd
            // ones their neighbours.
            here = __builtin_shufflevector(low, high, 0, 2, 4, 6);
            next = __builtin_shufflevector(low, high, 1, 3, 5, 7);
        } else {
            here = V4{table[at[0]], table[at[1]], table[at[2]], table[at[3]]};
            next = V4{table[std::min(at[0] + 1, last)], table[std::min(at[1] + 1, last)],
                      table[std::min(at[2] + 1, last)], table[std::min(at[3] + 1, last)]};
        }
        const V4 result = here + fraction * (next - here);
        std::memcpy(c + i, &result, sizeof result);
    }
    for (; i < n; ++i) {
        const auto index = std::int32_t(positions[i]);
        const float fraction = positions[i] - float(index);
        const std::int32_t next = std::size_t(index) + 1 < tableCount ? index + 1 : index;
        c[i] = table[index] + fraction * (table[next] - table[index]);
    }
}

void vtabi(const float *a, float scale, float offset, const float *table, std::size_t tableCount, float *c,
           std::size_t n)
{
    const float last = float(tableCount - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const float p = scale * a[i] + offset;
        // Negated so that NaN also lands here, before the integer cast below.
        if (!(p > 0)) {
            c[i] = table[0];
        } else if (p >= last) {
            c[i] = table[tableCount - 1];
        } else {
            // p is below last here, so q + 1 stays in the table; p = 2.5 gives the midpoint of
            // table[2] and table[3].
            const auto q = std::size_t(p);
            const float r = p - float(q);
            c[i] = table[q] + r * (table[q + 1] - table[q]);
        }
    }
}

std::size_t nzcros(const float *a, std::size_t maxCount, std::size_t *lastIndex, std::size_t n)
{
    std::size_t count = 0;
    *lastIndex = 0;
    for (std::size_t i = 1; i < n && count < maxCount; ++i) {
        // A zero counts by its sign bit: {1, 0, −1} has one change, at index 2.
        if (signBit(a[i]) != signBit(a[i - 1])) {
            ++count;
            *lastIndex = i;
        }
    }
    return count;
}

} // namespace BK::vdsp
