#include "dsp/SpectralEngine.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr int kDelay = SpectralEngine::kEngineDelay;
// The Hann window divides by 2047, so its squared overlap sum at hop 512 is 1.4993, not 1.5.
constexpr float kNullGain = 0.9995f;

std::vector<float> runEngine (SpectralEngine& engine, const std::vector<float>& input, int blockSize, float amount)
{
    std::vector<float> out (input);
    for (size_t start = 0; start < out.size(); start += (size_t) blockSize)
    {
        const auto n = (int) std::min ((size_t) blockSize, out.size() - start);
        float* channel = out.data() + start;
        juce::AudioBuffer<float> view (&channel, 1, n);
        engine.process (view, amount);
    }
    return out;
}
} // namespace

class EngineNullTest : public ::testing::TestWithParam<int> {};

TEST_P (EngineNullTest, OutputIsTheInputDelayedAndScaled)
{
    SpectralEngine engine;
    engine.prepare (48000.0);
    const auto input = signals::whiteNoise (40000, 1.0f, 99);
    const auto output = runEngine (engine, input, GetParam(), 0.0f);

    for (int i = 0; i < kDelay; ++i)
        ASSERT_LT (std::abs (output[(size_t) i]), 1.0e-6f) << i; // silence, up to FFT rounding

    float worst = 0.0f;
    for (size_t i = 0; i + kDelay < input.size(); ++i)
        worst = std::max (worst, std::abs (output[i + kDelay] - kNullGain * input[i]));
    EXPECT_LT (worst, 1.0e-4f);
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, EngineNullTest, ::testing::Values (1, 7, 256, 480, 512, 4096, 16384));
