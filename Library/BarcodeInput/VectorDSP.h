#pragma once

#include <cstddef>
#include <cstdint>

// The handful of vector routines the barcode recognizer is written in: plain loops the compiler can vectorise, each
// with the exact meaning the recognizer's arithmetic depends on (which element a running sum leaves out, how an
// interpolation clamps, when a crossing count stops). Sums run over eight lanes so they vectorise; their rounding
// is that of a vector unit, not of a left-to-right loop. The element-wise routines are inline: the decoder calls
// them on windows of 21 samples, where a call would cost more than the work. Pure functions, safe on any thread.
namespace BK::vdsp {

// Four lanes of the vector unit (SSE on every x86-64), for the routines written lane by lane.
using V4 = float __attribute__((vector_size(16)));
using V4i = std::int32_t __attribute__((vector_size(16)));

// c[n] = value.
inline void vfill(float value, float *c, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        c[i] = value;
}
// c[n] = 0.
inline void vclr(float *c, std::size_t n)
{
    vfill(0.0f, c, n);
}
// c[n] = a[n] + scalar.
inline void vsadd(const float *a, float scalar, float *c, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        c[i] = a[i] + scalar;
}
// c[n] = a[n] × scalar.
inline void vsmul(const float *a, float scalar, float *c, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        c[i] = a[i] * scalar;
}
// c[n] = a[n] / scalar.
inline void vsdiv(const float *a, float scalar, float *c, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        c[i] = a[i] / scalar;
}
// c[n] = a[n] × multiplier + addend (two scalars).
inline void vsmsa(const float *a, float multiplier, float addend, float *c, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        c[i] = a[i] * multiplier + addend;
}
// c[n] = a[n] × multiplier + b[n].
inline void vsma(const float *a, float multiplier, const float *b, float *c, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        c[i] = a[i] * multiplier + b[i];
}
// c[n] = a[n] + b[n].
inline void vadd(const float *a, const float *b, float *c, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        c[i] = a[i] + b[i];
}
// c[n] = a[n] − b[n].
inline void vsub(const float *a, const float *b, float *c, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        c[i] = a[i] - b[i];
}
// c[n] = start + n × step.
inline void vramp(float start, float step, float *c, std::size_t n)
{
    // Counts stay far below 2^31, and a 32-bit index converts to float in the vector unit, four at a time.
    const auto count = std::int32_t(n);
    std::int32_t i = 0;
    for (V4i index = {0, 1, 2, 3}; i + 4 <= count; i += 4, index += 4) {
        const V4 value = start + __builtin_convertvector(index, V4) * step;
        __builtin_memcpy(c + i, &value, sizeof value);
    }
    for (; i < count; ++i)
        c[i] = start + float(i) * step;
}
// The running sum without the first element: c[0] = 0, c[n] = c[n − 1] + scale × a[n].
void vrsum(const float *a, float scale, float *c, std::size_t n);
// c[n] = the unsigned byte at a + n × stride (the stride may be negative).
void vfltu8(const std::uint8_t *a, std::ptrdiff_t stride, float *c, std::size_t n);

// Σ a[n]; Σ a[n]²; Σ |a[n]|; Σ a[n] × b[n]. Zero for n = 0.
float sve(const float *a, std::size_t n);
float svesq(const float *a, std::size_t n);
float svemg(const float *a, std::size_t n);
float dotpr(const float *a, const float *b, std::size_t n);
// Σ |a[n] + b[n]|: the recognizer's digit match in one pass.
float sumOfMagnitudesOfSum(const float *a, const float *b, std::size_t n);
// For each column m of the N × M matrix b (row-major, M a multiple of 4): Σ over k < N of |a[k] + b[k × M + m]|.
// Column m's sum is added in the same order as sumOfMagnitudesOfSum of a and that column over N, so both give the
// same bits; four columns ride in one vector register, so the work is spread across columns, never reordered.
template <std::size_t N, std::size_t M>
inline void sumsOfMagnitudesOfSumByColumn(const float *a, const float *b, float *sums)
{
    static_assert(M % 4 == 0);
    constexpr std::size_t Lanes = 8;
    const V4i magnitudeBits = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    const auto term = [&](std::size_t k, std::size_t column) {
        V4 column4;
        __builtin_memcpy(&column4, b + k * M + column, sizeof column4);
        const V4 sum = a[k] + column4;
        return V4(V4i(sum) & magnitudeBits);
    };
    for (std::size_t column = 0; column < M; column += 4) {
        // Unrolled whole so the partial sums stay in registers.
        V4 lanes[Lanes] = {};
        constexpr std::size_t Whole = N / Lanes * Lanes;
#pragma GCC unroll 8
        for (std::size_t i = 0; i < Whole; i += Lanes)
#pragma GCC unroll 8
            for (std::size_t l = 0; l < Lanes; ++l)
                lanes[l] += term(i + l, column);
        V4 sum = {};
#pragma GCC unroll 8
        for (std::size_t i = Whole; i < N; ++i)
            sum += term(i, column);
#pragma GCC unroll 8
        for (std::size_t l = 0; l < Lanes; ++l)
            sum += lanes[l];
        __builtin_memcpy(sums + column, &sum, sizeof sum);
    }
}

// The smallest and the largest of n ≥ 1 values.
float minv(const float *a, std::size_t n);
float maxv(const float *a, std::size_t n);

// Piecewise linear curve through the m points (positions[k], values[k]), positions ascending, sampled at
// 0 … n − 1: values[0] at and before positions[0], values[m − 1] after positions[m − 1].
void vgenp(const float *values, const float *positions, float *c, std::size_t n, std::size_t m);
// c[k] = table linearly interpolated at positions[k] (integer part indexes, fraction weights the next entry); the
// next entry of the last one is the last one itself, so a position on the table's last entry reads no further.
// Positions must be at least 0 and below tableCount.
void vlint(const float *table, const float *positions, float *c, std::size_t n, std::size_t tableCount);
// c[k] = table looked up at scale × a[k] + offset with linear interpolation, clamped to its first and last entry.
void vtabi(const float *a, float scale, float offset, const float *table, std::size_t tableCount, float *c,
           std::size_t n);
// Counts sign-bit changes between neighbours of a, stopping at maxCount: the count found (at most maxCount), and
// in lastIndex the index of the element after the last change counted (0 when there is none).
std::size_t nzcros(const float *a, std::size_t maxCount, std::size_t *lastIndex, std::size_t n);

} // namespace BK::vdsp
