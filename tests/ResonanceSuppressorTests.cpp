#include "dsp/ParametricEq.h"
#include "dsp/ResonanceSuppressor.h"
#include "support/AllocationCounter.h"
#include "support/EngineRunner.h"
#include "support/Signals.h"
#include "support/SpectrumAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr int kBins = ResonanceSuppressor::kNumBins;

// The median by brute force: the reference the running median must always agree with.
float referenceMedian (const std::vector<float>& source, int centre, int halfWidth)
{
    std::vector<float> values;
    for (int i = std::max (1, centre - halfWidth); i <= std::min (centre + halfWidth, 1023); ++i)
        if (i < centre - 1 || i > centre + 1)
            values.push_back (source[(size_t) i]);
    if (values.empty())
        return source[(size_t) centre];
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

int narrowHalfWidth (int k) { return std::clamp ((int) ((float) k * 0.2f), 3, 48); }

// A spectrum with a resonance at `bin` (5 times its surroundings) inside a local valley: the narrow
// neighbourhood is quiet, the wide one loud, so the bin's contrast is high and it counts as a peak
// to suppress at full weight.
std::vector<float> resonanceInValley (int bin)
{
    std::vector<float> m ((size_t) kBins, 1.0f);
    for (int i = bin - 40; i <= bin + 40; ++i)
        m[(size_t) i] = 0.1f;
    for (int i = bin - 1; i <= bin + 1; ++i)
        m[(size_t) i] = 0.5f;
    return m;
}

// Interleaved spectrum of ones, so the applied gains can be read back from it.
std::vector<float> unitSpectrum() { return std::vector<float> (2 * (size_t) kBins, 1.0f); }

float appliedGain (ResonanceSuppressor& s, const std::vector<float>& magnitude, const float* profile,
                   const ResonanceSuppressor::Settings& settings, int bin, float transient = 0.0f)
{
    auto spectrum = unitSpectrum();
    s.process (magnitude.data(), profile, settings, transient, spectrum.data());
    return spectrum[2 * (size_t) bin];
}

const ResonanceSuppressor::Settings kFull { 1.0f, 200.0f, 8000.0f };
} // namespace

// ---------------------------------------------------------------------------------------------
// The running median: its incremental update always equals a fresh sort.

TEST (RunningMedian, IncrementalResultEqualsRebuildOnRandomSpectraWithTies)
{
    RunningMedian narrow, wide;
    SpectrumRanks ranks;
    juce::Random random (2024);

    for (int trial = 0; trial < 40; ++trial)
    {
        // Few distinct levels in some trials, so ties and repeated values are common.
        const auto levels = trial % 2 == 0 ? 4 : 100000;
        std::vector<float> source ((size_t) kBins);
        for (auto& v : source)
            v = (float) random.nextInt (levels) * 0.25f;
        ranks.assign (source.data());

        for (int k = 1; k < kBins - 1; ++k)
        {
            const auto w = narrowHalfWidth (k);
            ASSERT_EQ (narrow.medianAround (ranks, k, w), referenceMedian (source, k, w)) << "trial " << trial << " bin " << k;
            ASSERT_EQ (wide.medianAround (ranks, k, std::min (2 * w, 96)), referenceMedian (source, k, std::min (2 * w, 96)))
                << "trial " << trial << " bin " << k;
        }
    }
}

TEST (RunningMedian, JumpsChangedSpectraAndEmptyWindowsFallBackCorrectly)
{
    // Two spectra ranked in turn, one of them refilled in place now and then: the median must notice
    // new ranks even on the same array, and a jump or a width change anywhere.
    RunningMedian median;
    juce::Random random (7);
    std::vector<float> sources[2] { std::vector<float> ((size_t) kBins), std::vector<float> ((size_t) kBins) };
    SpectrumRanks ranks[2];
    for (int i = 0; i < 2; ++i)
        ranks[i].assign (sources[i].data());
    for (int step = 0; step < 4000; ++step)
    {
        const auto which = (step / 300) % 2;
        auto& source = sources[which];
        if (step % 97 == 0) // same array, new content (all zeros now and then: a silent frame)
        {
            const auto silent = step % 5 == 0;
            for (auto& v : source)
                v = silent ? 0.0f : random.nextFloat();
            ranks[which].assign (source.data());
        }
        const auto centre = 1 + (step % 5 == 0 ? random.nextInt (1023) : (step % 1023));
        const auto halfWidth = random.nextInt (100);
        ASSERT_EQ (median.medianAround (ranks[which], centre, halfWidth), referenceMedian (source, centre, halfWidth)) << step;
    }
    EXPECT_EQ (median.medianAround (ranks[0], 500, 1), sources[0][500]) << "only the gap: the centre itself";
}

// ---------------------------------------------------------------------------------------------
// The suppressor's behaviour on synthetic spectra (44.1 kHz).

class ResonanceSuppressorTest : public ::testing::Test
{
protected:
    void SetUp() override { suppressor.prepare (44100.0); }
    ResonanceSuppressor suppressor;
};

TEST_F (ResonanceSuppressorTest, FlatSpectrumAndALoneNarrowPeakAreUntouched)
{
    const std::vector<float> flat ((size_t) kBins, 1.0f);
    auto peaked = flat;
    peaked[300] = 2.0f; // 6 dB: both medians leave it out, its contrast is 0
    const auto& lonePeak = peaked;

    for (const auto* magnitude : { &flat, &lonePeak })
    {
        for (int frame = 0; frame < 10; ++frame)
        {
            auto spectrum = unitSpectrum();
            suppressor.process (magnitude->data(), nullptr, kFull, 0.0f, spectrum.data());
            for (auto v : spectrum)
                ASSERT_EQ (v, 1.0f);
        }
    }
}

TEST_F (ResonanceSuppressorTest, FullWeightResonanceIsPulledToTheTargetWithItsAttackAndRelease)
{
    // D = 0.5 / 0.1 = 5, so the target gain is 1.2 / 5.
    const auto magnitude = resonanceInValley (200);
    const auto target = 1.2f / 5.0f;
    EXPECT_NEAR (suppressor.getAttackCoefficient(), 0.85f, 0.001f);
    EXPECT_NEAR (suppressor.getReleaseCoefficient(), 0.92f, 0.001f);

    float expected = 1.0f;
    for (int frame = 0; frame < 30; ++frame)
    {
        expected = 0.15f * target + 0.85f * expected;
        ASSERT_NEAR (appliedGain (suppressor, magnitude, nullptr, kFull, 200), expected, 2.0e-3f) << frame;
    }
    EXPECT_NEAR (expected, target, 0.01f);

    // The resonance gone, the gain rises back more slowly.
    const std::vector<float> flat ((size_t) kBins, 1.0f);
    for (int frame = 0; frame < 10; ++frame)
    {
        expected = 0.08f * 1.0f + 0.92f * expected;
        ASSERT_NEAR (appliedGain (suppressor, flat, nullptr, kFull, 200), expected, 2.0e-3f) << frame;
    }
}

TEST_F (ResonanceSuppressorTest, TheFrequencyRangeDecidesHowMuch)
{
    // Bin 200 is 4307 Hz at 44.1 kHz.
    struct Case { float low, high; float minGain, maxGain; };
    const Case cases[] = {
        { 200.0f, 8000.0f, 0.23f, 0.25f },   // inside: full weight
        { 200.0f, 2000.0f, 1.0f, 1.0f },     // above 1.26 x high: untouched
        { 6000.0f, 8000.0f, 1.0f, 1.0f },    // below 0.794 x low: untouched
        { 5000.0f, 4000.0f, 0.5f, 0.8f },    // low above high: only the fade weight (about 0.33)
    };

    for (const auto& c : cases)
    {
        ResonanceSuppressor s;
        s.prepare (44100.0);
        const auto magnitude = resonanceInValley (200);
        float gain = 1.0f;
        for (int frame = 0; frame < 60; ++frame)
            gain = appliedGain (s, magnitude, nullptr, { 1.0f, c.low, c.high }, 200);
        EXPECT_GE (gain, c.minGain) << c.low << ".." << c.high;
        EXPECT_LE (gain, c.maxGain) << c.low << ".." << c.high;
    }
}

TEST_F (ResonanceSuppressorTest, TransientFramesAndTheEdgeBinsPassUnchanged)
{
    const auto magnitude = resonanceInValley (200);
    for (int frame = 0; frame < 20; ++frame)
        appliedGain (suppressor, magnitude, nullptr, kFull, 200);

    auto spectrum = unitSpectrum();
    suppressor.process (magnitude.data(), nullptr, kFull, 1.0f, spectrum.data());
    for (auto v : spectrum)
        ASSERT_EQ (v, 1.0f) << "transient = 1 applies no gain";

    spectrum = unitSpectrum();
    suppressor.process (magnitude.data(), nullptr, kFull, 0.0f, spectrum.data());
    EXPECT_EQ (spectrum[0], 1.0f);
    EXPECT_EQ (spectrum[1], 1.0f);
    EXPECT_EQ (spectrum[2 * 1024], 1.0f);
    EXPECT_EQ (spectrum[2 * 1024 + 1], 1.0f);
}

TEST_F (ResonanceSuppressorTest, WithAProfileNoiseDominatedBinsRelaxToOne)
{
    const auto magnitude = resonanceInValley (200);
    for (int frame = 0; frame < 20; ++frame)
        appliedGain (suppressor, magnitude, nullptr, kFull, 200);
    const auto pulledDown = suppressor.getSmoothedGains()[200];
    ASSERT_LT (pulledDown, 0.4f);

    // A profile above two thirds of the magnitude everywhere: every bin is noise-dominated.
    std::vector<float> profile ((size_t) kBins);
    for (int k = 0; k < kBins; ++k)
        profile[(size_t) k] = magnitude[(size_t) k];

    const auto release = suppressor.getReleaseCoefficient();
    float expected = pulledDown;
    for (int frame = 0; frame < 20; ++frame)
    {
        expected = release * expected + (1.0f - release);
        ASSERT_NEAR (appliedGain (suppressor, magnitude, profile.data(), kFull, 200), expected, 1.0e-4f);
    }
}

// A zero profile or a silent frame must not produce NaN or infinity (which would also reach the
// median sort and nth_element).
TEST_F (ResonanceSuppressorTest, ZeroProfilesAndSilentFramesStayFinite)
{
    const std::vector<float> silent ((size_t) kBins, 0.0f);
    const std::vector<float> zeroProfile ((size_t) kBins, 0.0f);
    const auto loud = resonanceInValley (300);

    for (const auto* magnitude : { &silent, &loud })
        for (const auto* profile : { (const float*) nullptr, zeroProfile.data() })
            for (int frame = 0; frame < 5; ++frame)
            {
                auto spectrum = unitSpectrum();
                suppressor.process (magnitude->data(), profile, kFull, 0.0f, spectrum.data());
                for (auto v : spectrum)
                    ASSERT_TRUE (std::isfinite (v));
            }
}

TEST_F (ResonanceSuppressorTest, ProcessingAllocatesNothing)
{
    if (! allocationCountingAvailable())
        GTEST_SKIP() << "allocation counting is unavailable in sanitizer builds";

    const auto magnitude = resonanceInValley (400);
    auto spectrum = unitSpectrum();
    ScopedAllocationCount count;
    for (int frame = 0; frame < 50; ++frame)
        suppressor.process (magnitude.data(), frame % 2 == 0 ? nullptr : magnitude.data(), kFull, 0.0f, spectrum.data());
    EXPECT_EQ (count.allocations(), 0u);
}

// The suppressor's output over seeded random spectra (heavy ties, with and without a profile, silent
// frames, several strengths and ranges) must stay bit for bit what it was when the medians came from
// a sorted window (the structure that finds them is free to change; the medians are not). The
// expected hash was recorded from that implementation.
TEST (ResonanceSuppressorOutput, IsBitIdenticalToTheSortedWindowImplementation)
{
    juce::Random random (31);
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a over every output bit
    const auto mix = [&hash] (const float* data, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, data + i, sizeof bits);
            hash = (hash ^ bits) * 1099511628211ull;
        }
    };

    const ResonanceSuppressor::Settings settings[] = { kFull, { 0.5f, 100.0f, 3000.0f }, { 1.0f, 5000.0f, 4000.0f } };
    for (int trial = 0; trial < 24; ++trial)
    {
        ResonanceSuppressor s;
        s.prepare (trial % 3 == 0 ? 48000.0 : 44100.0);
        const auto levels = trial % 2 == 0 ? 4 : 100000;
        std::vector<float> profile ((size_t) kBins);
        for (auto& v : profile)
            v = 0.05f + (float) random.nextInt (levels) * 0.1f;

        for (int frame = 0; frame < 8; ++frame)
        {
            std::vector<float> magnitude ((size_t) kBins, 0.0f);
            if (frame != 5) // frame 5 is silent
                for (auto& v : magnitude)
                    v = (float) random.nextInt (levels) * 0.25f;

            auto spectrum = unitSpectrum();
            s.process (magnitude.data(), trial % 4 < 2 ? nullptr : profile.data(), settings[(size_t) (trial + frame) % 3],
                       frame == 6 ? 0.3f : 0.0f, spectrum.data());
            mix (spectrum.data(), spectrum.size());
        }
    }
    EXPECT_EQ (hash, 0x9bb96c16891b76fdull) << std::hex << hash;
}

// ---------------------------------------------------------------------------------------------
// On audio, through the engine.

namespace
{
constexpr double kAudioRate = 44100.0;

std::vector<float> pinkNoise (int length, juce::int64 seed)
{
    // Paul Kellet's economy filter over white noise.
    const auto white = signals::whiteNoise (length, 0.1f, seed);
    std::vector<float> out ((size_t) length);
    float b0 = 0, b1 = 0, b2 = 0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        b0 = 0.99765f * b0 + white[i] * 0.0990460f;
        b1 = 0.96300f * b1 + white[i] * 0.2965164f;
        b2 = 0.57000f * b2 + white[i] * 1.0526913f;
        out[i] = b0 + b1 + b2 + white[i] * 0.1848f;
    }
    return out;
}

// White noise with a wide dip around 1 kHz, cut by two -18 dB bells.
std::vector<float> noiseWithDipAt1k (int length, juce::int64 seed)
{
    auto x = signals::whiteNoise (length, 0.1f, seed);
    ParametricEq eq;
    ParametricEq::Bands bands;
    bands.fill ({ ParametricEq::Shape::peak, 1000.0f, -18.0f, 1.2f });
    eq.setBands (bands, kAudioRate);
    eq.processChannel (0, x.data(), length, { true, true, false, false });
    return x;
}

struct ToneResult
{
    double toneDrop, floorChange;
};

// Runs noise + a 1 kHz sine through the engine with the suppressor at full strength and measures
// the tone and the noise floor an octave above it.
ToneResult suppressToneOver (std::vector<float> input, float toneAmplitude)
{
    const auto sine = signals::sine ((int) input.size(), 1000.0, kAudioRate, toneAmplitude);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] += sine[i];

    SpectralEngine engine;
    engine.prepare (kAudioRate);
    engine.resoOn = true;
    engine.resoStrength = 1.0f;
    const auto output = runEngine (engine, input, 512, 0.0f);

    const auto n = (int) (kAudioRate * 4);
    const auto start = input.size() - (size_t) n - SpectralEngine::kEngineDelay;
    const PowerSpectrum before (input.data() + start, n, kAudioRate);
    const PowerSpectrum after (output.data() + (output.size() - (size_t) n), n, kAudioRate);
    return { before.toneDb (1000.0) - after.toneDb (1000.0),
             std::abs (before.levelDb (1900.0, 2100.0) - after.levelDb (1900.0, 2100.0)) };
}
} // namespace

// A tone ringing in a spectral dip is the resonance this suppressor is built to find: its narrow
// neighbourhood is quiet and its wide one loud.
TEST (ResonanceOnAudio, AToneRingingInASpectralDipIsPulledDown)
{
    const auto result = suppressToneOver (noiseWithDipAt1k ((int) (kAudioRate * 6), 12), 0.01f);
    std::cout << "[ resonance ] tone in a dip: down " << result.toneDrop << " dB, floor an octave up changed "
              << result.floorChange << " dB\n";
    EXPECT_GE (result.toneDrop, 6.0);
    EXPECT_LT (result.floorChange, 1.0);
}

// Over plain pink noise a sine's neighbourhood looks like the rest of the spectrum (contrast near
// 0), so it is barely touched; the noise floor must not move either way.
TEST (ResonanceOnAudio, SineOverPinkNoiseLeavesTheNoiseFloorAlone)
{
    const auto result = suppressToneOver (pinkNoise ((int) (kAudioRate * 6), 12), 0.1f);
    std::cout << "[ resonance ] sine over pink noise: down " << result.toneDrop << " dB, floor an octave up changed "
              << result.floorChange << " dB\n";
    EXPECT_GE (result.toneDrop, 0.0);
    EXPECT_LT (result.floorChange, 1.0);
}
