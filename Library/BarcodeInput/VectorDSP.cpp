#include "VectorDSP.h"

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
    float sum = 0;
    for (; i < n; ++i)
        sum += term(i);
    for (float lane : lanes)
        sum += lane;
    return sum;
}

bool signBit(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits >> 31;
}

// Eight running extremes side by side, so the loop vectorises; `better(x, y)` says x replaces y.
template <class Better> float laneExtreme(const float *a, std::size_t n, Better better)
{
    float lanes[Lanes];
    for (float &lane : lanes)
        lane = a[0];
    std::size_t i = 0;
    for (; i + Lanes <= n; i += Lanes)
        for (std::size_t l = 0; l < Lanes; ++l)
            lanes[l] = better(a[i + l], lanes[l]) ? a[i + l] : lanes[l];
    float m = a[0];
    for (; i < n; ++i)
        m = better(a[i], m) ? a[i] : m;
    for (float lane : lanes)
        m = better(lane, m) ? lane : m;
    return m;
}

} // namespace

void vrsum(const float *a, float scale, float *c, std::size_t n)
{
    if (n == 0)
        return;
    float sum = 0;
    c[0] = 0;
    for (std::size_t i = 1; i < n; ++i) {
        sum += scale * a[i];
        c[i] = sum;
    }
}

void vfltu8(const std::uint8_t *a, std::ptrdiff_t stride, float *c, std::size_t n)
{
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
    return laneExtreme(a, n, [](float x, float y) { return x < y; });
}

float maxv(const float *a, std::size_t n)
{
    return laneExtreme(a, n, [](float x, float y) { return x > y; });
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
            while (!(positions[segment] < x && x <= positions[segment + 1]))
                ++segment;
            c[i] = values[segment] + (values[segment + 1] - values[segment]) * (x - positions[segment]) /
                                         (positions[segment + 1] - positions[segment]);
        }
    }
}

void vlint(const float *table, const float *positions, float *c, std::size_t n, std::size_t tableCount)
{
    for (std::size_t i = 0; i < n; ++i) {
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
        if (!(p > 0)) {
            c[i] = table[0];
        } else if (p >= last) {
            c[i] = table[tableCount - 1];
        } else {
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
        if (signBit(a[i]) != signBit(a[i - 1])) {
            ++count;
            *lastIndex = i;
        }
    }
    return count;
}

} // namespace BK::vdsp
