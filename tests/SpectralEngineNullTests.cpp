#include "support/EngineRunner.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr int kDelay = SpectralEngine::kEngineDelay;

float worstNullError (const std::vector<float>& input, const std::vector<float>& output)
{
    float worst = 0.0f;
    for (size_t i = 0; i + kDelay < input.size(); ++i)
        worst = std::max (worst, std::abs (output[i + kDelay] - kEngineNullGain * input[i]));
    return worst;
}
} // namespace

// With nothing to remove the engine is a pure delay of exactly 2560 samples, for every block size:
// one sample at a time, odd sizes, and blocks longer than the output ring.
class EngineNullTest : public ::testing::TestWithParam<int> {};

TEST_P (EngineNullTest, OutputIsTheInputDelayedAndScaled)
{
    SpectralEngine engine;
    engine.prepare (48000.0);
    const auto input = signals::whiteNoise (40000, 1.0f, 99);
    const auto output = runEngine (engine, input, GetParam(), 0.0f);

    for (int i = 0; i < kDelay; ++i)
        ASSERT_LT (std::abs (output[(size_t) i]), 1.0e-6f) << i; // silence, up to FFT rounding

    EXPECT_LT (worstNullError (input, output), 1.0e-4f);
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, EngineNullTest, ::testing::Values (1, 7, 256, 480, 512, 4096, 16384));

// Entering and leaving a learn pass and switching the monitor never move the output in time:
// with nothing removed, every sample outside the monitor's "on" stretches is the null output.
TEST (EngineAlignment, OutputStaysAtTheDelayThroughLearnPassesAndMonitorToggles)
{
    constexpr double rate = 16000.0; // a short learn pass keeps the test quick
    constexpr int block = 333;
    SpectralEngine engine;
    engine.prepare (rate);

    const auto input = signals::whiteNoise ((int) (rate * 13), 0.3f, 21);
    const auto monitorOn = [] (size_t blockIndex)
    {
        return (blockIndex >= 450 && blockIndex < 475) || (blockIndex >= 500 && blockIndex < 525);
    };

    bool wasLearningAtBlock30 = false;
    const auto output = runEngine (engine, input, block, 0.0f, [&] (size_t start)
    {
        const auto index = start / block;
        if (index == 20)
            engine.startLearning();
        if (index == 30)
            wasLearningAtBlock30 = engine.learning.load();
        engine.noiseMonitor = monitorOn (index);
    });

    EXPECT_TRUE (wasLearningAtBlock30);
    EXPECT_TRUE (engine.profileReady.load()) << "the pass should have run to its end";

    constexpr size_t margin = 4096;
    for (size_t i = 0; i + kDelay < input.size(); ++i)
    {
        const auto near = [&] (size_t b) { return i + margin > b * block && i < b * block + margin; };
        if (near (450) || near (475) || near (500) || near (525))
            continue;

        const auto expected = monitorOn (i / block) ? 0.0f : kEngineNullGain * input[i];
        ASSERT_NEAR (output[i + kDelay], expected, 1.0e-4f) << "input sample " << i;
    }
}

TEST (EngineAlignment, AnEmptyBlockChangesNothing)
{
    SpectralEngine a, b;
    a.prepare (44100.0);
    b.prepare (44100.0);
    const auto input = signals::whiteNoise (5000, 0.5f, 5);

    auto outA = runEngine (a, input, 500, 0.0f);
    auto outB = runEngine (b, input, 500, 0.0f, [&] (size_t)
    {
        juce::AudioBuffer<float> empty (1, 0);
        b.process (empty, 0.0f);
    });
    EXPECT_EQ (outA, outB);
}
