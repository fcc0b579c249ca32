// Full band: off, the designed sound stays bit for bit (ProcessorGoldenTests); on, rumble and hum
// below 50 Hz are reduced too, against the profile as measured. One learn pass keeps both
// profiles, so the mode can change at any time, from a saved state too; switching it while audio
// runs adds no click; old states restore it off and their single profile serves both modes.
#include "support/LogCapture.h"
#include "support/EngineRunner.h"
#include "support/LowNoise.h"
#include "support/ProcessorHarness.h"
#include "support/SpectrumAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 480;
constexpr int kLatency = 2560;

// A stereo processor that has learnt the rumble, hum and hiss with full band on or off, then
// reduces it at full amount.
struct LearntProcessor
{
    ProcessorHarness harness;

    explicit LearntProcessor (bool fullBand)
    {
        harness.prepare (kRate, kBlock);
        harness.set ("fullBand", fullBand ? 1.0f : 0.0f);
        harness.set ("nrEnabled", 1.0f);
        harness.set ("purifyAmount", 1.0f);
        harness.set ("isLearning", 1.0f);
        harness.runSame (signals::rumbleHumAndHiss ((int) (9.0 * kRate), kRate, 21), kBlock);
    }
};

double largestStep (const std::vector<float>& x, size_t from)
{
    double largest = 0.0;
    for (size_t i = from + 1; i < x.size(); ++i)
        largest = std::max (largest, (double) std::abs (x[i] - x[i - 1]));
    return largest;
}
} // namespace

TEST (FullBand, ReducesRumbleAndHumThatTheDesignPassesUntouched)
{
    const auto n = (int) (6.0 * kRate);
    const auto noise = signals::rumbleHumAndHiss (n, kRate, 77);

    double reductionDb[2] {};
    for (const bool fullBand : { false, true })
    {
        LearntProcessor learnt (fullBand);
        ASSERT_TRUE (learnt.harness->getLeftEngine().profileReady.load());
        const auto out = learnt.harness.runSame (noise, kBlock)[0];

        // Skip the first second (the engine's history), align the output with the input.
        const auto from = (int) kRate, length = n - from - kLatency;
        const PowerSpectrum in (noise.data() + from, length, kRate), cleaned (out.data() + from + kLatency, length, kRate);
        reductionDb[fullBand ? 1 : 0] = in.levelDb (20.0, 45.0) - cleaned.levelDb (20.0, 45.0);
    }
    std::cout << "rumble 20-45 Hz brought down by " << reductionDb[0] << " dB as designed, " << reductionDb[1] << " dB full band" << std::endl;
    EXPECT_LT (reductionDb[0], 3.0) << "as designed, the lowest bins pass";
    EXPECT_GT (reductionDb[1], 8.0) << "full band reduces them like the others";
}

TEST (FullBand, OneLearnPassKeepsTheMeasuredProfileBesideTheLiftedOne)
{
    // Quiet rumble: most of it lies under the threshold of hearing, where the designed profile is
    // lifted to that floor.
    auto quiet = signals::rumbleHumAndHiss ((int) (9.0 * kRate), kRate, 3);
    for (auto& x : quiet)
        x *= 0.01f;

    std::vector<float> lifted[2], measured[2];
    for (const bool fullBand : { false, true })
    {
        SpectralEngine engine;
        engine.prepare (kRate);
        engine.fullBand = fullBand;
        engine.startLearning();
        runEngine (engine, quiet, 512, 0.0f);
        ASSERT_TRUE (engine.profileReady.load());
        ASSERT_NE (engine.getMeasuredProfile(), nullptr);
        lifted[fullBand ? 1 : 0] = engine.getProfile();
        measured[fullBand ? 1 : 0] = *engine.getMeasuredProfile();
    }
    EXPECT_EQ (lifted[0], lifted[1]) << "the mode during the pass changes nothing it learns";
    EXPECT_EQ (measured[0], measured[1]);

    int liftedBins = 0;
    for (size_t k = 0; k < lifted[0].size(); ++k)
    {
        EXPECT_LE (measured[0][k], lifted[0][k]) << k;
        liftedBins += measured[0][k] < 0.5f * lifted[0][k] ? 1 : 0;
    }
    EXPECT_GT (liftedBins, 100) << "bins the design lifts to the floor keep their measured level for full band";
}

// A state learnt in either mode and rendered in either mode gives, bit for bit, what learning and
// rendering in the rendering mode gives: the mode is a switch, not a property of the profile.
TEST (FullBand, AStateLearntInEitherModeRendersInEitherMode)
{
    juce::MemoryBlock states[2];
    for (const bool fullBand : { false, true })
        LearntProcessor (fullBand).harness->getStateInformation (states[fullBand ? 1 : 0]);

    const auto noise = signals::rumbleHumAndHiss ((int) (3.0 * kRate), kRate, 91);
    const auto render = [&noise] (const juce::MemoryBlock& state, bool fullBand)
    {
        ProcessorHarness harness;
        harness->setStateInformation (state.getData(), (int) state.getSize());
        harness.prepare (kRate, kBlock);
        harness.set ("fullBand", fullBand ? 1.0f : 0.0f);
        return harness.runSame (noise, kBlock);
    };

    for (const bool renderedIn : { false, true })
    {
        const auto reference = render (states[renderedIn ? 1 : 0], renderedIn);
        const auto other = render (states[renderedIn ? 0 : 1], renderedIn);
        EXPECT_EQ (other, reference) << "learnt " << (renderedIn ? "off" : "on") << ", rendered " << (renderedIn ? "on" : "off");
    }
    EXPECT_NE (render (states[0], false), render (states[0], true)) << "the two modes do differ";
}

// A record written before both profiles were kept has one profile, which then serves both modes;
// a damaged "measured" is dropped with a log line and the record restores as such an old one.
TEST (FullBand, ARecordWithoutAUsableMeasuredProfileServesBothModes)
{
    LearntProcessor learnt (false);
    const auto record = learnt.harness->getLeftEngine().createProfileXml ("NoiseProfileL");
    ASSERT_TRUE (record->hasAttribute ("measured"));
    const auto measuredText = record->getStringAttribute ("measured");

    struct Case
    {
        const char* what;
        juce::String measured; // empty: no attribute
        const char* logLine;
    };
    const Case cases[] = {
        { "a record from before", {}, nullptr },
        { "no byte count", "not base-64 at all", "measured profile ignored: base64 decode error" },
        { "a short profile", "8." + measuredText.fromFirstOccurrenceOf (".", false, false).substring (0, 12), "byte size mismatch (8 vs 4100)" },
        { "a NaN", [&]
          {
              NoiseProfileRecord::Values v {};
              v[7] = std::numeric_limits<float>::quiet_NaN();
              return NoiseProfileRecord::write ("x", v, true, 48000.0)->getStringAttribute ("profile");
          }(), "invalid value in bin 7" },
    };

    for (const auto& c : cases)
    {
        auto damaged = *record;
        damaged.removeAttribute ("measured");
        if (c.measured.isNotEmpty())
            damaged.setAttribute ("measured", c.measured);

        LogCapture log;
        SpectralEngine engine;
        engine.prepare (kRate);
        engine.restoreProfileXml (damaged);
        engine.beginBlock();
        EXPECT_TRUE (engine.profileReady.load()) << c.what;
        EXPECT_EQ (engine.getMeasuredProfile(), nullptr) << c.what;
        EXPECT_EQ (engine.getProfile(), learnt.harness->getLeftEngine().getProfile()) << c.what;
        juce::String logged;
        for (const auto& line : log.lines())
            logged << line << "\n";
        if (c.logLine != nullptr)
            EXPECT_TRUE (logged.contains (c.logLine)) << c.what << ": " << logged;
        else
            EXPECT_TRUE (logged.isEmpty()) << logged;
        EXPECT_FALSE (engine.createProfileXml ("NoiseProfileL")->hasAttribute ("measured")) << "nothing invented on the next save";
    }
}

TEST (FullBand, SwitchingItEveryBlockAddsNoClick)
{
    // A steady low note over the noise the processor has learnt.
    const auto n = (int) (4.0 * kRate);
    auto input = signals::rumbleHumAndHiss (n, kRate, 55);
    const auto note = signals::sine (n, 55.0, kRate, 0.2f);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] += note[i];

    const auto render = [&input] (int mode) // 0 off, 1 on, 2 switched at every block
    {
        LearntProcessor learnt (mode == 1);
        juce::AudioBuffer<float> block (2, kBlock);
        std::vector<float> out;
        for (int start = 0, index = 0; start + kBlock <= (int) input.size(); start += kBlock, ++index)
        {
            if (mode == 2)
                learnt.harness.set ("fullBand", index % 2 == 0 ? 1.0f : 0.0f);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input.data() + start, kBlock);
            learnt.harness.processBlock (block);
            out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + kBlock);
        }
        return out;
    };

    const auto settled = (size_t) kRate;
    const auto off = largestStep (render (0), settled), on = largestStep (render (1), settled), switched = largestStep (render (2), settled);
    std::cout << "largest sample step: off " << off << ", on " << on << ", switched every block " << switched << std::endl;
    EXPECT_LE (switched, 1.1 * std::max (off, on));
}
