/*
 * Checks that the spectral engine fills its display snapshot only while displayRequestCountdown is
 * above zero, and that the last published values stay once the countdown runs out. It also checks
 * that, at several sample rates, every published band level lies between 0 and 1. Each test
 * prepares an engine and sets the countdown by hand where a request is wanted. It then feeds a
 * test signal through runEngine in hop-sized blocks and reads the result back with
 * tryCopyDisplayData.
 */
#include "support/EngineRunner.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
// Every signal length below is a whole number of hops and every block is one hop, so counts of
// frames and counts of blocks agree.
constexpr int kHop = SpectralEngine::kHopSize;
}

// The engine publishes only while the editor keeps asking, and a request lasts 16 frames.
TEST (DisplayPublishing, ARequestLastsSixteenFramesThenTheLastValuesStay)
{
    SpectralEngine engine;
    engine.prepare (48000.0);
    // Eight hops of noise with no request pending: the snapshot can still be copied, but its band
    // levels must be untouched zeros.
    runEngine (engine, signals::whiteNoise (8 * kHop, 0.5f, 1), kHop, 0.0f);

    SpectralEngine::DisplayData before;
    ASSERT_TRUE (engine.tryCopyDisplayData (before));
    EXPECT_EQ (before.bandInputLevels[20], 0.0f) << "nothing is published without a request";

    // Sets the countdown as the editor's request would; the 16 hop-sized blocks of tone that
    // follow are expected to use it up exactly.
    engine.displayRequestCountdown = SpectralEngine::kDisplayRequestFrames;
    runEngine (engine, signals::sine (16 * kHop, 1000.0, 48000.0, 0.5f), kHop, 0.0f);
    EXPECT_EQ (engine.displayRequestCountdown.load(), 0);

    SpectralEngine::DisplayData published;
    ASSERT_TRUE (engine.tryCopyDisplayData (published));
    // 1000 Hz in a 2048-point spectrum at 48 kHz gives 1000 * 2048 / 48000 = 42.67, which rounds
    // to bin 43.
    const auto bin1k = (int) std::lround (1000.0 * 2048 / 48000.0);
    EXPECT_GT (published.inputSpectrum[(size_t) bin1k], 0.8f);
    EXPECT_GT (published.outputSpectrum[(size_t) bin1k], 0.8f);
    EXPECT_LT (published.inputSpectrum[300], 0.3f) << "a pure tone leaves far bins low";

    // Nobody renews the request: different input changes nothing that is shown.
    runEngine (engine, signals::whiteNoise (16 * kHop, 0.5f, 2), kHop, 0.0f);
    SpectralEngine::DisplayData later;
    ASSERT_TRUE (engine.tryCopyDisplayData (later));
    // Whole-array equality shows that the noise run after the countdown reached zero wrote nothing
    // into the snapshot.
    EXPECT_EQ (later.inputSpectrum, published.inputSpectrum);
    EXPECT_EQ (later.bandOutputLevels, published.bandOutputLevels);
}

// Publishing walks the display bands; at every rate they must stay inside the spectrum.
class DisplayPublishingAtRate : public ::testing::TestWithParam<double> {};

// Rates from 8 kHz to 384 kHz change how many Hz each bin spans, and so which bins the display
// bands cover. A NaN fails both comparisons in the check, so it also rejects non-finite levels.
TEST_P (DisplayPublishingAtRate, PublishesFiniteLevelsInRange)
{
    SpectralEngine engine;
    engine.prepare (GetParam());
    engine.displayRequestCountdown = SpectralEngine::kDisplayRequestFrames;
    // Twenty hops outlast the request, so what is checked is the last publication made before the
    // countdown ran out.
    runEngine (engine, signals::whiteNoise (20 * kHop, 0.5f, 3), kHop, 0.0f);

    SpectralEngine::DisplayData data;
    ASSERT_TRUE (engine.tryCopyDisplayData (data));
    for (const auto* levels : { &data.bandInputLevels, &data.bandOutputLevels, &data.bandProfileLevels, &data.bandReduction })
        for (auto v : *levels)
            ASSERT_TRUE (v >= 0.0f && v <= 1.0f);
}

INSTANTIATE_TEST_SUITE_P (SampleRates, DisplayPublishingAtRate, ::testing::Values (8000.0, 22050.0, 44100.0, 384000.0));
