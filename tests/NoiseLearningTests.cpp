#include "support/AllocationCounter.h"
#include "support/EngineRunner.h"
#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kBlocksPerPass = (int) (kRate * 8) / kBlock; // 750

void feedBlocks (SpectralEngine& engine, int count, float amplitude, juce::int64 seed)
{
    runEngine (engine, signals::whiteNoise (count * kBlock, amplitude, seed), kBlock, 0.0f);
}

// The weight of the hearing floor: reduced below 300 Hz and above 8 kHz.
float corridorWeight (float f)
{
    if (f < 100.0f) return 0.3f;
    if (f < 300.0f) return 0.3f + 0.7f * (f - 100.0f) / 200.0f;
    if (f < 8000.0f) return 1.0f;
    if (f < 12000.0f) return 1.0f - 0.7f * (f - 8000.0f) / 4000.0f;
    return 0.3f;
}

// The level-scaled threshold of hearing below which a profile bin is lifted.
float hearingFloor (const SpectralEngine& engine, int k)
{
    const auto levelScale = juce::jlimit (0.125f, 4.0f, engine.getEnvelope() / 0.250001f);
    return corridorWeight ((float) (k * kRate / 2048)) * engine.getHearingThreshold()[(size_t) k] * levelScale;
}

// Mean of 20·log10 (profile / reference) over the bins from 300 Hz to 8 kHz.
double meanVoiceRangeDb (const SpectralEngine& engine, const std::function<float (int)>& reference)
{
    double sum = 0.0;
    int count = 0;
    for (int k = 1; k < SpectralEngine::kNumBins; ++k)
    {
        const auto f = k * kRate / 2048;
        if (f < 300.0 || f >= 8000.0)
            continue;
        sum += 20.0 * std::log10 (engine.getProfile()[(size_t) k] / reference (k));
        ++count;
    }
    return sum / count;
}
} // namespace

TEST (NoiseLearning, APassLastsEightSecondsOfGatedInput)
{
    SpectralEngine engine;
    engine.prepare (kRate);
    engine.startLearning();
    EXPECT_EQ (engine.learnTotal.load(), (int) (kRate * 8));

    float lastProgress = 0.0f;
    for (int b = 0; b < kBlocksPerPass - 1; ++b)
    {
        feedBlocks (engine, 1, 0.5f, b);
        // Silent blocks in between do not count.
        feedBlocks (engine, 1, 0.0f, 0);
        ASSERT_TRUE (engine.learning.load()) << b;
        ASSERT_GE (engine.learnProgress.load(), lastProgress);
        lastProgress = engine.learnProgress.load();
    }
    EXPECT_FALSE (engine.profileReady.load());

    feedBlocks (engine, 1, 0.5f, 1000);
    EXPECT_FALSE (engine.learning.load());
    EXPECT_TRUE (engine.profileReady.load());
    EXPECT_EQ (engine.learnProgress.load(), 1.0f);
}


// Audible noise is kept as measured: uniform white noise of amplitude a has an RMS bin magnitude
// of sqrt (768 · a² / 3) = 16 a under the 2048-point Hann window, and the profile
// (2 · sqrt (25 % quantile of the smoothed power · 0.5) for noise this unsteady) follows it, far above
// the threshold of hearing. Very quiet noise is lifted to the threshold.
TEST (NoiseLearning, ProfileFollowsAudibleNoiseAndLiftsInaudibleBinsToTheHearingFloor)
{
    for (const auto amplitude : { 0.5f, 0.05f, 0.01732f }) // -9, -31 and -40 dBFS RMS
    {
        SpectralEngine engine;
        engine.prepare (kRate);
        engine.startLearning();
        feedBlocks (engine, kBlocksPerPass, amplitude, 3);
        ASSERT_TRUE (engine.profileReady.load());
        // White noise has no stable bins, so the profile scale stays at exactly 2.
        EXPECT_EQ (engine.getProfileScale(), 2.0f);

        for (int k = 0; k < SpectralEngine::kNumBins; ++k)
        {
            ASSERT_TRUE (std::isfinite (engine.getProfile()[(size_t) k]));
            ASSERT_GE (engine.getProfile()[(size_t) k], hearingFloor (engine, k) * 0.9999f) << "bin " << k;
        }

        const auto vsMeasured = meanVoiceRangeDb (engine, [&] (int) { return 16.0f * amplitude; });
        EXPECT_GT (vsMeasured, -3.0) << "amplitude " << amplitude;
        EXPECT_LT (vsMeasured, 3.0) << "amplitude " << amplitude;
        // The old 12 dB cap above the floor must not come back.
        EXPECT_GT (meanVoiceRangeDb (engine, [&] (int k) { return hearingFloor (engine, k); }), 30.0) << "amplitude " << amplitude;
    }

    // Noise around -85 dBFS lies under the threshold in most of the voice range: those bins sit
    // exactly on the floor.
    SpectralEngine quiet;
    quiet.prepare (kRate);
    quiet.startLearning();
    feedBlocks (quiet, kBlocksPerPass, 1.2e-4f, 3);
    ASSERT_TRUE (quiet.profileReady.load());
    int onFloor = 0, inVoiceRange = 0;
    for (int k = 1; k < SpectralEngine::kNumBins; ++k)
    {
        const auto f = k * kRate / 2048;
        ASSERT_GE (quiet.getProfile()[(size_t) k], hearingFloor (quiet, k) * 0.9999f) << "bin " << k;
        if (f >= 300.0 && f < 8000.0)
        {
            ++inVoiceRange;
            onFloor += quiet.getProfile()[(size_t) k] == hearingFloor (quiet, k) ? 1 : 0;
        }
    }
    EXPECT_GT (onFloor, inVoiceRange / 2) << onFloor << " of " << inVoiceRange;
}

// Steady tones make the bins around them stable, so the scale comes from the stable bins'
// mean-to-minimum ratio instead of the default 2.
TEST (NoiseLearning, SteadyTonesAreStableAndSetTheirOwnScale)
{
    SpectralEngine engine;
    engine.prepare (kRate);
    std::vector<float> tones ((size_t) ((kBlocksPerPass + 20) * kBlock), 0.0f);
    for (const auto f : { 440.0, 1500.0, 4000.0, 9000.0 })
    {
        const auto tone = signals::sine ((int) tones.size(), f, kRate, 0.01f);
        for (size_t i = 0; i < tones.size(); ++i)
            tones[i] += tone[i];
    }
    // The tones are already running when the pass starts.
    runEngine (engine, tones, kBlock, 0.0f, [&engine] (size_t start)
    {
        if (start == 20 * kBlock)
            engine.startLearning();
    });
    ASSERT_TRUE (engine.profileReady.load());
    EXPECT_GT (engine.getProfileScale(), 2.0f);
    EXPECT_LE (engine.getProfileScale(), 3.5f);
}

TEST (NoiseLearning, StartingAgainRestartsThePassAndPrepareAbandonsIt)
{
    SpectralEngine engine;
    engine.prepare (kRate);
    engine.startLearning();
    feedBlocks (engine, 400, 0.5f, 1);
    EXPECT_GT (engine.learnProgress.load(), 0.5f);

    engine.startLearning();
    EXPECT_EQ (engine.learnProgress.load(), 0.0f);
    feedBlocks (engine, 400, 0.5f, 2);
    EXPECT_TRUE (engine.learning.load()) << "the restarted pass needs its full eight seconds";

    engine.prepare (kRate);
    EXPECT_FALSE (engine.learning.load());
    EXPECT_FALSE (engine.profileReady.load());
}

// A pass held back by silence must not grow its statistics without bound, nor allocate on the
// audio thread; it still ends with a profile once audible input arrives.
TEST (NoiseLearning, QuietInputNeitherAllocatesNorGrowsThePass)
{
    SpectralEngine engine;
    engine.prepare (kRate);
    const auto silence = std::vector<float> ((size_t) (kRate * 60), 0.0f);
    const auto noise = signals::whiteNoise ((int) (kRate * 8.5), 0.3f, 8);
    std::vector<float> work (noise.size());

    auto silentOut = silence;
    work = noise;
    engine.startLearning();
    ScopedAllocationCount count;
    for (size_t start = 0; start < silentOut.size(); start += kBlock)
    {
        float* p = silentOut.data() + start;
        juce::AudioBuffer<float> view (&p, 1, kBlock);
        engine.process (view, 0.0f);
    }
    EXPECT_TRUE (engine.learning.load());

    for (size_t start = 0; start + kBlock <= work.size(); start += kBlock)
    {
        float* p = work.data() + start;
        juce::AudioBuffer<float> view (&p, 1, kBlock);
        engine.process (view, 0.0f);
    }

    if (allocationCountingAvailable())
    {
        EXPECT_EQ (count.allocations(), 0u);
    }
    EXPECT_FALSE (engine.learning.load());
    EXPECT_TRUE (engine.profileReady.load());
    for (auto p : engine.getProfile())
        ASSERT_TRUE (std::isfinite (p));
}

// In stereo the pass counts down from the louder channel and ends in both engines at once, so a
// silent channel still gets a profile.
TEST (NoiseLearning, StereoPassEndsInBothEnginesTogetherEvenWithASilentChannel)
{
    ProcessorHarness harness;
    harness.prepare (kRate, kBlock);
    harness.set ("isLearning", 1.0f);

    const auto length = (int) (kRate * 8.2);
    const std::vector<std::vector<float>> input { signals::whiteNoise (length, 0.3f, 4), std::vector<float> ((size_t) length, 0.0f) };
    juce::AudioBuffer<float> block (2, kBlock);
    bool sawDifferentFlags = false;

    for (int start = 0; start + kBlock <= length; start += kBlock)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input[(size_t) ch].data() + start, kBlock);
        harness.processBlock (block);
        sawDifferentFlags |= harness->getLeftEngine().learning.load() != harness->getRightEngine().learning.load();
    }

    EXPECT_FALSE (sawDifferentFlags);
    EXPECT_FALSE (harness->getRightEngine().learning.load());
    EXPECT_TRUE (harness->getLeftEngine().profileReady.load());
    EXPECT_TRUE (harness->getRightEngine().profileReady.load());
}

// The block peak that drives the envelope and opens the learn gate: the largest magnitude, with
// NaNs never winning, whatever the block's length and wherever the odd values sit.
TEST (EnvelopePeak, IsTheLargestMagnitudeAndIgnoresNaNs)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        std::vector<float> block;
        float peak;
    };
    const Case cases[] = {
        { { 0.25f }, 0.25f },
        { { -0.5f, 0.25f, nan, 0.1f }, 0.5f },
        { { 0.1f, 0.2f, 0.3f, 0.4f, -0.9f }, 0.9f },               // the peak in the tail after a group of four
        { { nan, nan, nan, nan, nan, nan, nan }, 0.0f },
        { { -nan, 0.01f, 0.0f, -0.0f, 1.0e-40f, 0.02f, -0.03f, nan, 0.005f }, 0.03f },
        { { 0.1f, -inf, 0.2f, 0.3f }, inf },
        { { -0.0f, 1.0e-40f, 0.0f }, 1.0e-40f },
        { { 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -3.0f }, 3.0f },
    };

    for (const auto& c : cases)
    {
        SpectralEngine engine;
        engine.prepare (kRate);
        EXPECT_EQ (engine.trackEnvelope (c.block.data(), (int) c.block.size()), c.peak) << "a block of " << c.block.size();
    }
}
