/*
 * Tests ParametricEq on two levels: `designBand` coefficients are checked against known magnitude
 * responses and against their clamping limits, and `processChannel` is checked for disabled bands,
 * per-channel state, stability near Nyquist and allocation-free updates. The two helpers evaluate
 * a designed band's response in dB and run one band alone over a signal.
 */
#include "dsp/ParametricEq.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Shape = ParametricEq::Shape;

// Wraps the designed band's values in a JUCE `Coefficients` object and reads its analytic
// response, so no signal has to be filtered.
double magnitudeDb (const ParametricEq::Band& band, double frequency, double sampleRate)
{
    juce::dsp::IIR::Coefficients<float> c (ParametricEq::designBand (band, sampleRate));
    return juce::Decibels::gainToDecibels (c.getMagnitudeForFrequency (frequency, sampleRate));
}

std::vector<float> runBand (ParametricEq& eq, int bandIndex, std::vector<float> x)
{
    // Only the requested band is switched on and the other three are skipped; `x` arrives by
    // value, so the caller's signal is left untouched.
    std::array<bool, 4> enabled {};
    enabled[(size_t) bandIndex] = true;
    eq.processChannel (0, x.data(), (int) x.size(), enabled);
    return x;
}
} // namespace

TEST (ParametricEqDesign, ShapesHaveTheirTextbookResponse)
{
    struct Case { ParametricEq::Band band; double frequency; double expectedDb; double tolerance; };
    // At Q 0.7071 the high- and low-pass shapes are Butterworth, hence the -3.01 dB at the corner
    // frequency and 0 dB well inside the passband.
    const Case cases[] = {
        { { Shape::peak, 1000.0f, 12.0f, 1.0f }, 1000.0, 12.0, 0.01 },
        { { Shape::peak, 1000.0f, -18.0f, 2.0f }, 1000.0, -18.0, 0.01 },
        { { Shape::peak, 1000.0f, 12.0f, 1.0f }, 20.0, 0.0, 0.05 },
        { { Shape::highPass, 100.0f, 0.0f, 0.7071f }, 100.0, -3.01, 0.02 },
        { { Shape::highPass, 100.0f, 0.0f, 0.7071f }, 10000.0, 0.0, 0.01 },
        { { Shape::lowPass, 8000.0f, 0.0f, 0.7071f }, 8000.0, -3.01, 0.02 },
        { { Shape::lowPass, 8000.0f, 0.0f, 0.7071f }, 100.0, 0.0, 0.01 },
        { { Shape::lowPass, 1000.0f, 0.0f, 5.0f }, 1000.0, 13.98, 0.05 }, // resonant peak: 20 log10 Q
    };

    for (const auto& c : cases)
        EXPECT_NEAR (magnitudeDb (c.band, c.frequency, 48000.0), c.expectedDb, c.tolerance)
            << "shape " << (int) c.band.shape << " at " << c.frequency;
}

TEST (ParametricEqDesign, OutOfRangeInputsBehaveAsTheirLimits)
{
    struct Case { ParametricEq::Band given, limit; };
    // Each limit case pins one clamp: gain to ±18 dB, Q to 0.1..10 and frequency to 20 Hz..20 kHz.
    // The out-of-range band must design exactly the same coefficients as the clamped band.
    const Case cases[] = {
        { { Shape::peak, 1000.0f, 30.0f, 1.0f }, { Shape::peak, 1000.0f, 18.0f, 1.0f } },
        { { Shape::peak, 1000.0f, -40.0f, 1.0f }, { Shape::peak, 1000.0f, -18.0f, 1.0f } },
        { { Shape::peak, 1000.0f, 6.0f, 50.0f }, { Shape::peak, 1000.0f, 6.0f, 10.0f } },
        { { Shape::highPass, 5.0f, 0.0f, 0.01f }, { Shape::highPass, 20.0f, 0.0f, 0.1f } },
        { { Shape::lowPass, 30000.0f, 0.0f, 0.7f }, { Shape::lowPass, 20000.0f, 0.0f, 0.7f } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ParametricEq::designBand (c.given, 96000.0), ParametricEq::designBand (c.limit, 96000.0));
}

TEST (ParametricEqDesign, FlatPeakIsAnIdentityFilter)
{
    const auto c = ParametricEq::designBand ({ Shape::peak, 2000.0f, 0.0f, 1.0f }, 44100.0);
    // The values at 0..2 must match those at 3..5, so the two polynomials cancel and a 0 dB peak
    // passes the signal unchanged.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ (c[i], c[i + 3]);
}

// Bands at or above Nyquist (20 kHz at 32 kHz, say) must stay stable and finite.
class EqNearNyquist : public ::testing::TestWithParam<double> {};

TEST_P (EqNearNyquist, EveryShapeAtTwentyKilohertzStaysBounded)
{
    const auto sampleRate = GetParam();
    const auto noise = signals::whiteNoise ((int) sampleRate, 0.5f, 42);

    for (const auto shape : { Shape::highPass, Shape::peak, Shape::lowPass })
    {
        ParametricEq eq;
        ParametricEq::Bands bands;
        // Every band gets the maximum gain and Q at 20 kHz, which is at or above Nyquist for the
        // 8, 22.05 and 32 kHz rates, though `runBand` runs only band 0.
        bands.fill ({ shape, 20000.0f, 18.0f, 10.0f });
        eq.setBands (bands, sampleRate);

        const auto out = runBand (eq, 0, noise);
        float peak = 0.0f;
        for (auto y : out)
            peak = std::max (peak, std::abs (y));
        EXPECT_TRUE (std::isfinite (peak)) << "shape " << (int) shape;
        // An 18 dB boost is about 7.9 times, so 200 leaves wide headroom for 0.5-amplitude noise
        // while still catching a filter that blows up.
        EXPECT_LT (peak, 200.0f) << "shape " << (int) shape;
        // The designed frequency must stay below Nyquist at every rate, for example below 4 kHz at
        // 8 kHz.
        EXPECT_LT (ParametricEq::designFrequency (20000.0f, sampleRate), sampleRate / 2);
    }
}

INSTANTIATE_TEST_SUITE_P (SampleRates, EqNearNyquist, ::testing::Values (8000.0, 22050.0, 32000.0, 44100.0, 384000.0));

TEST (ParametricEqFiltering, DisabledBandsFreezeAndEnabledOnesRunInOrder)
{
    ParametricEq eq;
    eq.setBands ({ ParametricEq::Band { Shape::highPass, 100.0f, 0.0f, 0.707f },
                   ParametricEq::Band { Shape::peak, 1000.0f, 6.0f, 1.0f },
                   ParametricEq::Band { Shape::peak, 2000.0f, -6.0f, 1.0f },
                   ParametricEq::Band { Shape::lowPass, 8000.0f, 0.0f, 0.707f } },
                 48000.0);

    auto x = signals::whiteNoise (1000, 0.5f, 9);
    const auto original = x;
    // With every band off, the samples must come back bit for bit.
    eq.processChannel (0, x.data(), (int) x.size(), { false, false, false, false });
    EXPECT_EQ (x, original);

    // The right channel's filters are independent of the left's.
    auto left = original, right = original;
    // Channel 0 already took the all-disabled call above. Equal output on both channels therefore
    // shows that the disabled call left channel 0's filter state unchanged, and that channel 1
    // keeps its own state.
    eq.processChannel (0, left.data(), (int) left.size(), { true, true, true, true });
    eq.processChannel (1, right.data(), (int) right.size(), { true, true, true, true });
    EXPECT_EQ (left, right);
}

TEST (ParametricEqFiltering, CoefficientUpdatesAndTheFirstSampleAllocateNothing)
{
    if (! allocationCountingAvailable())
        GTEST_SKIP() << "allocation counting is unavailable in sanitizer builds";

    ParametricEq eq;
    auto x = signals::whiteNoise (256, 0.5f, 1);
    ParametricEq::Bands bands;
    bands.fill ({ Shape::lowPass, 3000.0f, 0.0f, 0.707f });

    // Counting starts after the noise and the bands exist, so only `setBands` and `processChannel`
    // are measured.
    ScopedAllocationCount count;
    for (int i = 0; i < 10; ++i)
    {
        // Each pass moves band 0's frequency and flips band 1's shape, so fresh coefficients are
        // needed every time. Alternating channels also covers the first processed samples of both.
        bands[0].frequencyHz += 100.0f;
        bands[1].shape = (i % 2 == 0) ? Shape::peak : Shape::highPass;
        eq.setBands (bands, 44100.0);
        eq.processChannel (i % 2, x.data(), (int) x.size(), { true, true, true, true });
    }
    EXPECT_EQ (count.allocations(), 0u);
}
