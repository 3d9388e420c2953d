/*
 * Exercises the BK::vdsp array routines in two ways: short arrays whose results can be worked out
 * by hand, and random arrays compared with plain loops or with a more general routine of the same
 * library. The tests share no state, and the random ones start from fixed seeds, so a failure
 * comes back with the same inputs. EXPECT_FLOAT_EQ allows a few units in the last place; EXPECT_EQ
 * on computed floats allows none, so it also pins the order of the arithmetic.
 */
#include "VectorDSP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace BK::vdsp;

TEST(VectorDSP, RunningSumLeavesOutTheFirstElementAndScales)
{
    const float a[] = {5, 1, 2, 3};
    float c[4];
    // The sum starts after a[0]: c[1] = 2 × 1, c[2] = 2 × (1 + 2), c[3] = 2 × (1 + 2 + 3), and the
    // 5 has no effect.
    vrsum(a, 2.0f, c, 4);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[1], 2);
    EXPECT_EQ(c[2], 6);
    EXPECT_EQ(c[3], 12);
}

TEST(VectorDSP, GeneratedCurveIsConstantOutsideItsPointsAndLinearBetween)
{
    const float values[] = {1, 3, 2};
    const float positions[] = {2, 4, 8};
    float c[10];
    vgenp(values, positions, c, 10, 3);
    // Index 3 is halfway from position 2 to 4: 1 + 2 / 2 = 2. Index 5 is a quarter of the way from
    // 4 to 8: 3 − 1 / 4 = 2.75.
    const float expected[] = {1, 1, 1, 2, 3, 2.75f, 2.5f, 2.25f, 2, 2};
    for (int i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(c[i], expected[i]) << i;
}

TEST(VectorDSP, LinearInterpolationNeverReadsPastTheTable)
{
    const float table[] = {0, 10, 20};
    // From 2.0 on, the left neighbour is the last entry and there is no right one to blend with,
    // so the result stays at 20.
    const float positions[] = {0, 0.5f, 1.25f, 2.0f, 2.5f};
    float c[5];
    vlint(table, positions, c, 5, 3);
    EXPECT_FLOAT_EQ(c[0], 0);
    EXPECT_FLOAT_EQ(c[1], 5);
    EXPECT_FLOAT_EQ(c[2], 12.5f);
    EXPECT_FLOAT_EQ(c[3], 20);
    EXPECT_FLOAT_EQ(c[4], 20);
}

// The vectorised interpolation and extremes against plain loops, over random inputs of every length up to a few
// vector widths, positions reaching the table's last entry included.
TEST(VectorDSP, InterpolationAndExtremesMatchPlainLoops)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-5, 5);
    std::vector<float> table(40);
    for (float &entry : table)
        entry = value(random);
    const auto last = std::int32_t(table.size() - 1);
    for (std::size_t n = 1; n <= 37; ++n) {
        // Lengths divisible by 3 draw from 30 upwards, which crowds the positions at the end of
        // the 40 entries.
        std::uniform_real_distribution<float> position(n % 3 ? 0.0f : 30.0f, float(last));
        std::vector<float> positions(n), c(n), a(n);
        for (std::size_t i = 0; i < n; ++i) {
            positions[i] = i % 5 == 4 ? float(last) : position(random);
            a[i] = value(random);
        }
        vlint(table.data(), positions.data(), c.data(), n, table.size());
        for (std::size_t i = 0; i < n; ++i) {
            const auto index = std::int32_t(positions[i]);
            const float fraction = positions[i] - float(index);
            const float next = table[std::size_t(std::min(index + 1, last))];
            EXPECT_EQ(c[i], table[std::size_t(index)] + fraction * (next - table[std::size_t(index)])) << n << ' ' << i;
        }
        EXPECT_EQ(minv(a.data(), n), *std::min_element(a.begin(), a.end())) << n;
        EXPECT_EQ(maxv(a.data(), n), *std::max_element(a.begin(), a.end())) << n;
    }
}

TEST(VectorDSP, TableLookupInterpolatesAndClampsToBothEnds)
{
    const float table[] = {0, 1, 4, 9};
    const float a[] = {-1, 0, 0.5f, 1.5f, 3, 7, std::numeric_limits<float>::quiet_NaN()};
    float c[7];
    vtabi(a, 1.0f, 0.0f, table, 4, c, 7);
    // 1.5 falls between 1 and 4, giving 2.5. NaN has no order against the bounds, yet must still
    // give a valid index: the first entry.
    const float expected[] = {0, 0, 0.5f, 2.5f, 9, 9, 0};
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ(c[i], expected[i]) << i;
}

TEST(VectorDSP, ZeroCrossingsCountSignBitsAndStopAtTheLimit)
{
    const float a[] = {1, -1, -2, 3, 0.0f, -0.0f, 4};
    std::size_t last = 99;
    // The signs run + − − + + − +, so they change at indices 1, 3, 5 and 6.
    EXPECT_EQ(nzcros(a, 10, &last, 7), 4u); // +0 to -0 changes the sign bit too
    EXPECT_EQ(last, 6u);
    // The second change is at index 3, where a limit of 2 ends the scan.
    EXPECT_EQ(nzcros(a, 2, &last, 7), 2u);
    EXPECT_EQ(last, 3u);
    EXPECT_EQ(nzcros(a, 10, &last, 1), 0u);
    EXPECT_EQ(last, 0u);
}

TEST(VectorDSP, BytesConvertWithAPositiveOrNegativeStride)
{
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    float c[3];
    vfltu8(bytes + 1, 2, c, 3);
    EXPECT_EQ(c[0], 2);
    EXPECT_EQ(c[2], 6);
    vfltu8(bytes + 5, -2, c, 3);
    EXPECT_EQ(c[0], 6);
    EXPECT_EQ(c[2], 2);
}

TEST(VectorDSP, SumsOverManyLanesMatchWorkedValues)
{
    // 19 is no multiple of 4 or 8, so whole vectors leave elements over that must be summed too.
    float a[19], b[19];
    for (int i = 0; i < 19; ++i) {
        a[i] = float(i - 9);
        b[i] = 2;
    }
    EXPECT_FLOAT_EQ(sve(a, 19), 0);
    EXPECT_FLOAT_EQ(svesq(a, 19), 570);
    EXPECT_FLOAT_EQ(svemg(a, 19), 90);
    EXPECT_FLOAT_EQ(dotpr(a, b, 19), 0);
    EXPECT_FLOAT_EQ(sumOfMagnitudesOfSum(a, b, 19), 94); // |i - 7| for i = 0 … 18
    EXPECT_FLOAT_EQ(minv(a, 19), -9);
    EXPECT_FLOAT_EQ(maxv(a, 19), 9);
    EXPECT_EQ(sve(a, 0), 0);
}

// The decoder's column form must round exactly as the general sum, or a tie between two digits could fall the
// other way.
TEST(VectorDSP, ColumnSumsGiveTheBitsOfTheGeneralSum)
{
    constexpr std::size_t N = 21;
    constexpr std::size_t M = 12;
    float a[N];
    float b[N * M];
    float column[N];
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The 24-bit integer fits a float exactly; dividing by 3 then fills the low bits, so that
        // the additions really round.
        return float(std::int32_t(state >> 8) - (1 << 23)) / float(1 << 20) / 3.0f;
    };
    for (int round = 0; round < 20; ++round) {
        for (float &x : a)
            x = next();
        for (float &x : b)
            x = next();
        float sums[M];
        sumsOfMagnitudesOfSumByColumn<N, M>(a, b, sums);
        for (std::size_t m = 0; m < M; ++m) {
            // b is stored row by row with M values to a row, so column m is gathered with a stride
            // of M.
            for (std::size_t k = 0; k < N; ++k)
                column[k] = b[k * M + m];
            const float general = sumOfMagnitudesOfSum(a, column, N);
            EXPECT_EQ(sums[m], general) << round << ' ' << m;
        }
    }
}
