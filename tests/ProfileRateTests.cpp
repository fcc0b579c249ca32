#include "support/EngineRunner.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

// A noise profile learnt or restored at one sample rate and used at another must stand for the
// same frequencies: it is moved onto the current bins by frequency.
namespace
{
// Mains hum (60 Hz and its harmonics, strongest at 180-420 Hz) and a 5 kHz whistle over a soft hiss.
std::vector<float> humAndHiss (double rate, double seconds, juce::int64 seed)
{
    auto x = signals::whiteNoise ((int) (rate * seconds), 0.002f, seed);
    const auto whistle = signals::sine ((int) x.size(), 5000.0, rate, 0.01f);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += whistle[i];
    for (int h = 1; h <= 8; ++h)
    {
        const auto tone = signals::sine ((int) x.size(), 60.0 * h, rate, h >= 3 && h <= 7 ? 0.02f : 0.005f);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += tone[i];
    }
    return x;
}

std::unique_ptr<SpectralEngine> learntAt (double rate)
{
    auto engine = std::make_unique<SpectralEngine>();
    engine->prepare (rate);
    engine->startLearning();
    runEngine (*engine, humAndHiss (rate, 8.5, 1), 512, 0.0f);
    EXPECT_TRUE (engine->profileReady.load());
    return engine;
}

std::unique_ptr<SpectralEngine> restoredAt (double rate, const juce::XmlElement& record)
{
    auto engine = std::make_unique<SpectralEngine>();
    engine->prepare (rate);
    engine->restoreProfileXml (record);
    engine->beginBlock();
    return engine;
}

// The bin of the largest profile value within one bin of a frequency (the harmonics are under three bins apart).
int peakNear (const SpectralEngine& engine, double hz)
{
    const auto centre = (int) std::lround (hz * 2048.0 / engine.getSampleRate());
    auto best = centre;
    for (int k = centre - 1; k <= centre + 1; ++k)
        if (engine.getProfile()[(size_t) k] > engine.getProfile()[(size_t) best])
            best = k;
    return best;
}
} // namespace

TEST (ProfileRate, ResamplingKeepsFrequenciesAndExtendsPastTheSourceNyquist)
{
    NoiseProfileRecord::Values at48k {};
    at48k.fill (1.0f);
    at48k[128] = 5.0f; // 3000 Hz at 48 kHz
    at48k[1024] = 2.0f;

    const auto at44k = NoiseProfileRecord::resample (at48k, 48000.0, 44100.0);
    const auto peak = (int) (std::max_element (at44k.begin(), at44k.end() - 1) - at44k.begin());
    EXPECT_NEAR (peak, 3000.0 * 2048.0 / 44100.0, 1.0);

    const auto at192k = NoiseProfileRecord::resample (at48k, 48000.0, 192000.0);
    EXPECT_EQ (at192k[600], 2.0f) << "above 24 kHz every bin takes the source's last";
    EXPECT_EQ (at192k[1024], 2.0f);

    const auto same = NoiseProfileRecord::resample (at48k, 48000.0, 48000.0);
    EXPECT_EQ (same, at48k);
}

TEST (ProfileRate, AProfileLearntAt48kAndUsedAt44kPutsTheHumWhereLearningAt44kDoes)
{
    const auto at48k = learntAt (48000.0);
    const auto record = at48k->createProfileXml ("NoiseProfileL");
    EXPECT_EQ (record->getDoubleAttribute ("sampleRate"), 48000.0);

    const auto restored = restoredAt (44100.0, *record);
    const auto native = learntAt (44100.0);
    ASSERT_TRUE (restored->profileReady.load());
    for (int h = 3; h <= 7; ++h)
        EXPECT_NEAR (peakNear (*restored, 60.0 * h), peakNear (*native, 60.0 * h), 1) << 60 * h << " Hz";

    // The whistle: at 44.1 kHz 5 kHz is bin 232; a profile used unmoved would put it at bin 213.
    EXPECT_NEAR (peakNear (*restored, 5000.0), peakNear (*native, 5000.0), 1);
    EXPECT_GT (restored->getProfile()[232], 4.0f * restored->getProfile()[213]);

    // Saved again, it says the rate it stands for now.
    EXPECT_EQ (restored->createProfileXml ("NoiseProfileL")->getDoubleAttribute ("sampleRate"), 44100.0);

    // Preparing the learning engine again at 44.1 kHz moves its profile the same way.
    at48k->prepare (44100.0);
    EXPECT_EQ (at48k->getProfile(), restored->getProfile());
}

TEST (ProfileRate, ARestoreBeforeThePrepareIsMovedWhenTheRateArrives)
{
    const auto record = learntAt (48000.0)->createProfileXml ("NoiseProfileL");
    SpectralEngine engine; // restored first, as hosts often do, then prepared
    engine.restoreProfileXml (*record);
    engine.prepare (44100.0);
    EXPECT_EQ (engine.getProfile(), restoredAt (44100.0, *record)->getProfile());
}

TEST (ProfileRate, EqualRatesAndRecordsWithoutAUsableRateLeaveTheProfileUnchanged)
{
    const auto source = learntAt (48000.0);
    auto record = source->createProfileXml ("NoiseProfileL");
    EXPECT_EQ (restoredAt (48000.0, *record)->getProfile(), source->getProfile()) << "bit for bit";

    for (const auto* rate : { "", "nan", "1000", "1e9" })
    {
        auto odd = std::make_unique<juce::XmlElement> (*record);
        if (juce::String (rate).isEmpty())
            odd->removeAttribute ("sampleRate");
        else
            odd->setAttribute ("sampleRate", rate);
        EXPECT_EQ (restoredAt (44100.0, *odd)->getProfile(), source->getProfile()) << "rate '" << rate << "'";
    }
}

TEST (ProfileRate, FarRatesStayFiniteAndAboveTheFloor)
{
    struct Case { double from, to; };
    for (const auto& c : { Case { 96000.0, 44100.0 }, Case { 44100.0, 192000.0 }, Case { 8000.0, 384000.0 }, Case { 384000.0, 8000.0 } })
    {
        const auto record = learntAt (c.from)->createProfileXml ("NoiseProfileR");
        const auto engine = restoredAt (c.to, *record);
        for (int k = 0; k < SpectralEngine::kNumBins; ++k)
        {
            const auto v = engine->getProfile()[(size_t) k];
            ASSERT_TRUE (std::isfinite (v)) << c.from << " -> " << c.to << " bin " << k;
            ASSERT_GE (v, 0.125f * 0.3f * engine->getHearingThreshold()[(size_t) k] * 0.9999f) << "bin " << k;
        }
    }
}
