#include "support/EngineRunner.h"
#include "support/Signals.h"
#include "support/SpectrumAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kDelay = SpectralEngine::kEngineDelay;

// A quiet hiss (about -80 dBFS RMS).
constexpr float kHissAmplitude = 3.0e-4f;
const std::vector<double> kHarmonics { 1000.0, 2000.0, 3000.0 };

std::vector<float> hiss (int numSamples, juce::int64 seed) { return signals::whiteNoise (numSamples, kHissAmplitude, seed); }

std::vector<float> toneWithHarmonics (int numSamples)
{
    std::vector<float> out ((size_t) numSamples, 0.0f);
    float amplitude = 0.1f;
    for (auto f : kHarmonics)
    {
        const auto tone = signals::sine (numSamples, f, kRate, amplitude);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] += tone[i];
        amplitude *= 0.5f;
    }
    return out;
}

std::vector<float> plus (std::vector<float> a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return a;
}

// An engine that has learnt the hiss (8.5 s of it) and is ready to reduce.
void learnHiss (SpectralEngine& engine)
{
    engine.prepare (kRate);
    engine.startLearning();
    runEngine (engine, hiss ((int) (kRate * 8.5), 1), kBlock, 0.0f);
    ASSERT_TRUE (engine.profileReady.load());
}

// The output's last `seconds`, aligned with the matching input.
struct Aligned
{
    std::vector<float> in, out;
};

Aligned align (const std::vector<float>& in, const std::vector<float>& out, double seconds)
{
    const auto n = (size_t) (kRate * seconds);
    const auto end = in.size() - (size_t) kDelay;
    return { std::vector<float> (in.begin() + (long) (end - n), in.begin() + (long) end),
             std::vector<float> (out.end() - (long) n, out.end()) };
}
} // namespace

TEST (NoiseReduction, RemovesHissBetweenHarmonicsAndKeepsTheTone)
{
    SpectralEngine engine;
    learnHiss (engine);

    const auto length = (int) (kRate * 6);
    const auto input = plus (toneWithHarmonics (length), hiss (length, 2));
    const auto output = runEngine (engine, input, kBlock, 1.0f);
    const auto [in, out] = align (input, output, 4.0);

    const PowerSpectrum before (in.data(), (int) in.size(), kRate), after (out.data(), (int) out.size(), kRate);
    // Between the harmonics, clear of the window's skirts around each of them.
    const auto hissDrop = before.levelDb (300.0, 8000.0, kHarmonics, 400.0) - after.levelDb (300.0, 8000.0, kHarmonics, 400.0);
    EXPECT_GE (hissDrop, 15.0);

    for (auto f : kHarmonics)
        EXPECT_NEAR (after.toneDb (f), before.toneDb (f) + 20.0 * std::log10 (kEngineNullGain), 1.0) << f << " Hz";
}

// The amount blends between no reduction and the full gain.
TEST (NoiseReduction, AmountScalesTheReduction)
{
    struct Case { float amount; double minDropDb, maxDropDb; };
    const Case cases[] = { { 0.0f, -0.01, 0.01 }, { 0.5f, 4.0, 7.0 }, { 1.0f, 15.0, 40.0 } };

    for (const auto& c : cases)
    {
        SpectralEngine engine;
        learnHiss (engine);
        const auto input = hiss ((int) (kRate * 5), 3);
        const auto output = runEngine (engine, input, kBlock, c.amount);
        const auto [in, out] = align (input, output, 3.0);

        const PowerSpectrum before (in.data(), (int) in.size(), kRate), after (out.data(), (int) out.size(), kRate);
        const auto drop = before.levelDb (300.0, 8000.0) - after.levelDb (300.0, 8000.0) + 20.0 * std::log10 (kEngineNullGain);
        EXPECT_GE (drop, c.minDropDb) << "amount " << c.amount;
        EXPECT_LE (drop, c.maxDropDb) << "amount " << c.amount;
    }
}

// Audible hiss is removed, not just quiet hiss: at -40 dBFS RMS the learnt profile must follow the
// noise as measured (a profile capped near the threshold of hearing would leave it almost whole).
TEST (NoiseReduction, RemovesAudibleHissAtFullAmount)
{
    const auto amplitude = 0.01f * std::sqrt (3.0f); // uniform noise: RMS = amplitude / sqrt (3)
    SpectralEngine engine;
    engine.prepare (kRate);
    engine.startLearning();
    runEngine (engine, signals::whiteNoise ((int) (kRate * 8.5), amplitude, 11), kBlock, 0.0f);
    ASSERT_TRUE (engine.profileReady.load());

    const auto input = signals::whiteNoise ((int) (kRate * 5), amplitude, 12);
    const auto output = runEngine (engine, input, kBlock, 1.0f);
    const auto [in, out] = align (input, output, 3.0);
    const auto dropDb = 20.0 * std::log10 (signals::rms (in.data(), (int) in.size()) / signals::rms (out.data(), (int) out.size()));
    EXPECT_GE (dropDb, 12.0);
    std::cout << "-40 dBFS hiss brought down by " << dropDb << " dB\n";
}

// Bins up to 50 Hz always pass with gain 1.
TEST (NoiseReduction, LowestBinsAreNeverReduced)
{
    SpectralEngine engine;
    learnHiss (engine);
    const auto input = hiss ((int) (kRate * 5), 4);
    const auto output = runEngine (engine, input, kBlock, 1.0f);
    const auto [in, out] = align (input, output, 3.0);

    const PowerSpectrum before (in.data(), (int) in.size(), kRate), after (out.data(), (int) out.size(), kRate);
    EXPECT_NEAR (after.levelDb (10.0, 35.0), before.levelDb (10.0, 35.0), 1.5);
    EXPECT_GE (before.levelDb (300.0, 3000.0) - after.levelDb (300.0, 3000.0), 15.0);
}

// What the monitor outputs is exactly what reduction removes: monitor + cleaned = delayed input.
TEST (NoiseReduction, MonitorOutputIsWhatReductionRemoves)
{
    SpectralEngine cleaned, removed;
    learnHiss (cleaned);
    learnHiss (removed);
    removed.noiseMonitor = true;

    const auto length = (int) (kRate * 4);
    const auto input = plus (signals::sine (length, 700.0, kRate, 0.02f), hiss (length, 5));
    const auto a = runEngine (cleaned, input, kBlock, 1.0f);
    const auto b = runEngine (removed, input, kBlock, 1.0f);

    float worst = 0.0f;
    for (size_t i = kDelay; i < input.size(); ++i)
        worst = std::max (worst, std::abs (a[i] + b[i] - kEngineNullGain * input[i - kDelay]));
    EXPECT_LT (worst, 1.0e-5f);

    EXPECT_GT (signals::rms (b.data() + (int) kRate, (int) kRate), 1.0e-5) << "the monitor carries the removed hiss";
}

TEST (NoiseReduction, MonitorWithNothingActiveIsSilent)
{
    SpectralEngine engine;
    learnHiss (engine);
    engine.noiseMonitor = true;
    const auto output = runEngine (engine, signals::whiteNoise ((int) kRate, 0.5f, 6), kBlock, 0.0f);
    for (size_t i = kDelay + 2048; i < output.size(); ++i)
        ASSERT_LT (std::abs (output[i]), 1.0e-6f) << i;
}

// Non-finite maths must never appear, not even with a zero profile or a silent frame.
TEST (NoiseReduction, SilenceAndFullScaleStayFinite)
{
    SpectralEngine engine;
    learnHiss (engine);
    std::vector<float> input ((size_t) kRate, 0.0f);
    for (size_t i = input.size() / 2; i < input.size(); ++i)
        input[i] = (i % 2 == 0) ? 1.0f : -1.0f;

    const auto output = runEngine (engine, input, kBlock, 1.0f);
    for (auto y : output)
        ASSERT_TRUE (std::isfinite (y));
}
