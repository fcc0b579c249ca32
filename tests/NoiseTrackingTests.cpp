// Track Noise in the engine: with it on, the reduction follows a noise that steps up after the
// learn pass, keeps a held tone as it was, and cleans with nothing learnt; the learnt profile is
// left as it was.
#include "support/EngineRunner.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kDelay = SpectralEngine::kEngineDelay;

int samples (double seconds) { return (int) (seconds * kRate); }

double decibels (double x) { return 20.0 * std::log10 (x); }

// RMS in dB of the output over [from, to) seconds of the input's timeline (the delay undone).
double outputLevel (const std::vector<float>& out, double from, double to)
{
    const auto start = samples (from) + kDelay;
    return decibels (signals::rms (out.data() + start, samples (to) - samples (from)));
}

// Learns from 8 s of white noise at `amplitude`, then leaves learning.
void learn (SpectralEngine& engine, float amplitude)
{
    engine.startLearning();
    runEngine (engine, signals::whiteNoise (samples (8.5), amplitude, 11), kBlock, 0.0f);
    ASSERT_TRUE (engine.profileReady.load());
}

// The amplitude of a sine at `frequency` in the output over [from, to) s, by correlation.
double toneLevel (const std::vector<float>& out, double frequency, double from, double to)
{
    double re = 0.0, im = 0.0;
    const auto start = samples (from), n = samples (to) - samples (from);
    for (int i = 0; i < n; ++i)
    {
        const auto phase = 2.0 * juce::MathConstants<double>::pi * frequency * (start + i) / kRate;
        re += out[(size_t) (start + i + kDelay)] * std::cos (phase);
        im += out[(size_t) (start + i + kDelay)] * std::sin (phase);
    }
    return decibels (2.0 * std::sqrt (re * re + im * im) / n);
}
} // namespace

// Noise 10 dB louder than the learnt one, from 2 s on. With tracking, the residual over each
// half second comes within 1 dB of what a profile learnt from the louder noise leaves, and stays
// there. The tracked noise itself is there within two seconds (TrackedNoiseTests); the
// residual takes longer because the gain law's slow SNR average (a 2 s time constant) remembers
// the stretch where the louder noise still read as sound: about 8 s here. The learnt profile
// alone lets the step through far less reduced.
TEST (NoiseTracking, FollowsANoiseThatStepsUpAfterTheLearnPass)
{
    constexpr double kStep = 2.0, kFollowed = 10.0, kEnd = 16.0;
    auto input = signals::whiteNoise (samples (kEnd), 0.01f, 12);
    const auto louder = signals::whiteNoise (samples (kEnd), 0.0316f, 13);
    std::copy (louder.begin() + samples (kStep), louder.end(), input.begin() + samples (kStep));
    input.resize (input.size() + (size_t) kDelay, 0.0f);

    const auto render = [&input] (float learntAmplitude, bool track)
    {
        SpectralEngine engine;
        engine.prepare (kRate);
        learn (engine, learntAmplitude);
        engine.trackNoise = track;
        return runEngine (engine, input, kBlock, 1.0f);
    };
    const auto tracked = render (0.01f, true), untracked = render (0.01f, false), reference = render (0.0316f, false);

    double firstWithin = -1.0;
    for (double t = kStep; t < kEnd - 0.25; t += 0.5)
    {
        const auto apart = outputLevel (tracked, t, t + 0.5) - outputLevel (reference, t, t + 0.5);
        if (std::abs (apart) > 1.0)
            firstWithin = -1.0;
        else if (firstWithin < 0.0)
            firstWithin = t;
    }
    EXPECT_GE (firstWithin, kStep) << "tracking ends within 1 dB of the louder noise's own profile";
    EXPECT_LE (firstWithin, kStep + kFollowed) << "seconds from the start of the run";
    EXPECT_GT (outputLevel (untracked, kEnd - 4.0, kEnd), outputLevel (reference, kEnd - 4.0, kEnd) + 6.0)
        << "the learnt profile alone falls behind";
}

// A 1 kHz tone held 5 s over the learnt noise: with tracking its level stays within 1 dB of what
// the learnt profile gives it, to the end of the 5 s.
TEST (NoiseTracking, KeepsAHeldToneAsTheLearntProfileDoes)
{
    double level[2] {};
    for (const auto track : { false, true })
    {
        SpectralEngine engine;
        engine.prepare (kRate);
        learn (engine, 0.01f);
        engine.trackNoise = track;

        auto input = signals::whiteNoise (samples (6.0), 0.01f, 14);
        const auto tone = signals::sine (samples (6.0), 1000.0, kRate, 0.05f);
        for (int i = samples (1.0); i < (int) input.size(); ++i)
            input[(size_t) i] += tone[(size_t) i];
        input.resize (input.size() + (size_t) kDelay, 0.0f);
        level[track] = toneLevel (runEngine (engine, input, kBlock, 1.0f), 1000.0, 5.0, 6.0);
    }
    EXPECT_NEAR (level[1], level[0], 1.0) << "the tone's last second, tracking against the learnt profile";
}

// Nothing learnt: with tracking the engine cleans all the same once it has warmed up, and without
// it the noise passes untouched.
TEST (NoiseTracking, CleansWithNothingLearnt)
{
    double residual[2] {};
    for (const auto track : { false, true })
    {
        SpectralEngine engine;
        engine.prepare (kRate);
        engine.trackNoise = track;
        auto input = signals::whiteNoise (samples (6.0), 0.01f, 15);
        input.resize (input.size() + (size_t) kDelay, 0.0f);
        residual[track] = outputLevel (runEngine (engine, input, kBlock, 1.0f), 3.0, 6.0) - decibels (0.01 / std::sqrt (3.0));
        EXPECT_FALSE (engine.profileReady.load()) << "tracking learns no profile";
    }
    EXPECT_NEAR (residual[0], decibels (kEngineNullGain), 0.1) << "untouched without a profile or tracking";
    EXPECT_LT (residual[1], -6.0) << "reduced with tracking alone";
}

// The learnt profile stays as learnt while tracking follows a different noise.
TEST (NoiseTracking, LeavesTheLearntProfileAsItWas)
{
    SpectralEngine engine;
    engine.prepare (kRate);
    learn (engine, 0.01f);
    const auto learnt = engine.getProfile();
    engine.trackNoise = true;
    runEngine (engine, signals::whiteNoise (samples (4.0), 0.05f, 16), kBlock, 1.0f);
    EXPECT_EQ (engine.getProfile(), learnt);
}

// The display shows the noise in use: after the noise has risen 10 dB, its profile bands stand
// about 10 dB (a sixth of their 60 dB span) over where the learnt profile alone leaves them.
TEST (NoiseTracking, TheDisplayShowsTheNoiseInUse)
{
    double shown[2] {};
    for (const auto track : { false, true })
    {
        SpectralEngine engine;
        engine.prepare (kRate);
        learn (engine, 0.2f); // loud enough to stand in the display's 60 dB
        engine.trackNoise = track;
        runEngine (engine, signals::whiteNoise (samples (6.0), 0.632f, 17), kBlock, 1.0f);

        engine.displayRequestCountdown = SpectralEngine::kDisplayRequestFrames;
        runEngine (engine, signals::whiteNoise (SpectralEngine::kDisplayRequestFrames * SpectralEngine::kHopSize, 0.632f, 18),
                   SpectralEngine::kHopSize, 1.0f);
        SpectralEngine::DisplayData data;
        ASSERT_TRUE (engine.tryCopyDisplayData (data));
        for (const auto level : data.bandProfileLevels)
            shown[track] += level / (double) data.bandProfileLevels.size();
    }
    EXPECT_NEAR (shown[1] - shown[0], 10.0 / 60.0, 0.05);
}
