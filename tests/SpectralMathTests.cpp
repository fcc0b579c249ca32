/*
 * These tests check the spectral math helpers against std library functions or their own reference
 * functions. The helpers covered are the exponential integral E1, both exact and through its
 * lookup table, fastLog10, the spreading function, the LSA factor table, log10Polynomial and
 * expOfNegative. The fixture builds the shared tables before every test, and one test checks that
 * building them again leaves them unchanged.
 */
#include "dsp/SpectralMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

class SpectralMath : public ::testing::Test
{
protected:
    void SetUp() override { spectral::buildSpectralTables(); }
};

// Reference values of E1 from tables of the exponential integral.
TEST_F (SpectralMath, ExponentialIntegralMatchesKnownValues)
{
    struct Case { float x; double e1; };
    const Case cases[] = {
        { 0.001f, 6.33153936 }, { 0.1f, 1.82292395 }, { 0.5f, 0.55977360 }, { 1.0f, 0.21938393 },
        { 1.0035f, 0.2181008 },  { 2.0f, 0.04890051 }, { 5.0f, 0.00114830 }, { 10.0f, 4.15697e-6 },
    };

    for (const auto& c : cases)
    {
        // The exact E1 must lie within 1e-4 relative, plus 1e-9 absolute, which matters at x = 10
        // where E1 is about 4e-6. The interpolated lookup must lie within 0.5%.
        EXPECT_NEAR (spectral::exactExponentialIntegral (c.x), c.e1, 1.0e-4 * c.e1 + 1.0e-9) << c.x;
        EXPECT_NEAR (spectral::exponentialIntegral (c.x), c.e1, 5.0e-3 * c.e1) << "interpolated at " << c.x;
    }
}

// Across the whole grid the table holds the true E1, near x = 1 included.
TEST_F (SpectralMath, ExponentialIntegralTableIsAccurateEverywhere)
{
    const auto& table = spectral::exponentialIntegralTable();
    for (size_t j = 0; j < table.size(); ++j)
    {
        // Entry j lies at x = 2^(j/1024·kE1Span − kE1Offset), so the grid is logarithmic, each
        // entry multiplying x by 2^(kE1Span/1024). The 1e-30 absolute term covers entries where E1
        // is close to zero.
        const auto x = std::exp2 ((double) j / 1024.0 * spectral::kE1Span - spectral::kE1Offset);
        const auto exact = spectral::exactExponentialIntegral (x);
        ASSERT_NEAR (table[j], exact, 1.0e-5 * exact + 1.0e-30) << "entry " << j << ", x = " << x;
    }
}

TEST_F (SpectralMath, ExponentialIntegralEdges)
{
    const auto& table = spectral::exponentialIntegralTable();
    // At or below the grid's first point, including 0 and negative x, the lookup gives table[0].
    // From 50 upwards it gives exactly 0.
    EXPECT_EQ (spectral::exponentialIntegral (0.0f), table[0]);
    EXPECT_EQ (spectral::exponentialIntegral (1.0e-6f), table[0]);
    EXPECT_EQ (spectral::exponentialIntegral (-3.0f), table[0]);
    EXPECT_EQ (spectral::exponentialIntegral (50.0f), 0.0f);
    EXPECT_EQ (spectral::exponentialIntegral (1.0e9f), 0.0f);
}

TEST_F (SpectralMath, FastLog10IsCloseToLog10)
{
    struct Case { float x; float expected; };
    // 0 and negative inputs give -38.5 instead of -inf or NaN. The subnormal 1e-40 still gives
    // -40.
    const Case cases[] = {
        { 1.0f, 0.0f }, { 10.0f, 1.0f }, { 0.001f, -3.0f }, { 1024.0f, 3.0103f },
        { 3.0e38f, 38.4771f }, { 1.0e-40f, -40.0f }, { 0.0f, -38.5f }, { -5.0f, -38.5f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (spectral::fastLog10 (c.x), c.expected, 1.0e-4f) << c.x;

    float worst = 0.0f;
    // x grows by 1.37% per step from 1e-6 to 1e6, about 2030 points, and the absolute error must
    // stay under 2e-6.
    for (float x = 1.0e-6f; x < 1.0e6f; x *= 1.0137f)
        worst = std::max (worst, std::abs (spectral::fastLog10 (x) - std::log10 (x)));
    EXPECT_LT (worst, 2.0e-6f);
}

TEST_F (SpectralMath, SpreadingFallsTenDbPerBarkUpwardsAndTwentySevenDownwards)
{
    // In dB, spreading(1) ≈ 0.1096 is about -9.6, spreading(-1) ≈ 0.00256 is about -25.9, and
    // spreading(10) is -96. That is 9.6 dB per Bark upwards.
    EXPECT_FLOAT_EQ (spectral::spreading (0), 1.0f);
    EXPECT_NEAR (spectral::spreading (1), 0.1096f, 1.0e-4f);
    EXPECT_NEAR (spectral::spreading (-1), 0.00256f, 1.0e-5f);
    EXPECT_NEAR (10.0f * std::log10 (spectral::spreading (10)), -96.0f, 1.0e-3f);
}

TEST_F (SpectralMath, BuildingAgainLeavesTheTablesUnchanged)
{
    // before is a copy of the table, since auto drops the reference, so it keeps the first build's
    // values to compare against.
    const auto before = spectral::exponentialIntegralTable();
    spectral::buildSpectralTables();
    EXPECT_EQ (before, spectral::exponentialIntegralTable());
}

// The frame's LSA factor from its bit-indexed table against the plain E1-then-exp, over the whole
// range the gain meets (and far beyond it on both sides), within 0.0001 dB everywhere.
TEST_F (SpectralMath, LsaFactorFollowsItsReferenceEverywhere)
{
    const auto* table = spectral::lsaFactorTable();
    double worstDb = 0.0;
    float worstAt = 0.0f;
    // The loop takes 420,000 steps of 1e-4 octave, for v from 2^-30 to 2^12. db is the gap between
    // the fast and reference factors in dB, whatever its sign.
    for (double octave = -30.0; octave < 12.0; octave += 1.0e-4)
    {
        const auto v = (float) std::exp2 (octave);
        const auto fast = spectral::lsaFactor (table, v);
        const auto reference = spectral::referenceLsaFactor (v);
        const auto db = std::abs (20.0 * std::log10 ((double) fast / (double) reference));
        if (db > worstDb)
        {
            worstDb = db;
            worstAt = v;
        }
    }
    EXPECT_LT (worstDb, 1.0e-4) << "worst at v = " << worstAt;
}

TEST_F (SpectralMath, LsaFactorEdgesMatchTheReference)
{
    const auto* table = spectral::lsaFactorTable();
    const auto inf = std::numeric_limits<float>::infinity();
    // The values include signed zero, a negative number, -inf, a subnormal, both sides of 50, a
    // huge value and +inf. Each must match the reference within 1.2e-5 relative.
    const float values[] = { 0.0f, -0.0f, -3.0f, -inf, 1.0e-40f, 1.0e-4f, 50.0f, 49.999f, 1.0e9f, inf };
    for (const auto v : values)
        EXPECT_NEAR (spectral::lsaFactor (table, v), spectral::referenceLsaFactor (v), 1.2e-5f * spectral::referenceLsaFactor (v)) << v;

    // Far above 50 the gain is the Wiener gain itself; a NaN is taken as the smallest v, not spread.
    EXPECT_EQ (spectral::lsaFactor (table, 1.0e9f), 1.0f);
    EXPECT_EQ (spectral::lsaFactor (table, std::numeric_limits<float>::quiet_NaN()), spectral::lsaFactor (table, 0.0f));
}

// The floor's log10 over the SNRs it is taken of (1 to 10) and over the normal floats beyond.
TEST_F (SpectralMath, Log10PolynomialFollowsLog10)
{
    float worstInRange = 0.0f;
    // Adding 1e-6 after nextafter moves x by at least that much each step, so the sweep over 1 to
    // 10 ends in a bounded number of steps.
    for (float x = 1.0f; x <= 10.0f; x = std::nextafter (x, 11.0f) + 1.0e-6f)
        worstInRange = std::max (worstInRange, std::abs (spectral::log10Polynomial (x) - std::log10 (x)));
    EXPECT_LT (worstInRange, 3.0e-7f);

    float worstRelative = 0.0f;
    for (float x = 1.0e-37f; x < 1.0e38f; x *= 1.0013f)
    {
        const auto exact = std::log10 (x);
        // Beyond the 1-to-10 range, the error is divided by |log10 x| once that exceeds 1, so
        // large exponents are judged relative to the result.
        worstRelative = std::max (worstRelative, std::abs (spectral::log10Polynomial (x) - exact) / std::max (1.0f, std::abs (exact)));
    }
    EXPECT_LT (worstRelative, 4.0e-7f);

    // At 1 the polynomial gives exactly 0, not merely a value close to it.
    EXPECT_EQ (spectral::log10Polynomial (1.0f), 0.0f);
}

// The tracker's exponential over every argument it meets (0 down to far past the smallest float).
TEST_F (SpectralMath, ExpOfNegativeFollowsExp)
{
    float worst = 0.0f;
    // Each step multiplies x by 1.0007 and then subtracts 1e-6. The subtraction is what moves x
    // off 0, since 0·1.0007 stays 0. The error is measured relative to std::exp.
    for (float x = 0.0f; x > -87.0f; x = x * 1.0007f - 1.0e-6f)
        worst = std::max (worst, std::abs (spectral::expOfNegative (x) - std::exp (x)) / std::exp (x));
    EXPECT_LT (worst, 4.0e-7f);
    EXPECT_EQ (spectral::expOfNegative (0.0f), 1.0f);
    // Arguments below -87 give the same value as -87, which stays above zero.
    EXPECT_EQ (spectral::expOfNegative (-1.0e9f), spectral::expOfNegative (-87.0f));
    EXPECT_GT (spectral::expOfNegative (-1.0e9f), 0.0f);
}
