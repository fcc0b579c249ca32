// Full band: off, the designed sound stays bit for bit (ProcessorGoldenTests); on, rumble and hum
// below 50 Hz are reduced too and the learnt profile is kept as measured; switching it while audio
// runs adds no click; old states restore it off.
#include "support/EngineRunner.h"
#include "support/LowNoise.h"
#include "support/ProcessorHarness.h"
#include "support/SpectrumAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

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

TEST (FullBand, KeepsTheLearntProfileAsMeasured)
{
    // Quiet rumble: most of it lies under the threshold of hearing, where the designed profile is
    // lifted to that floor.
    auto quiet = signals::rumbleHumAndHiss ((int) (9.0 * kRate), kRate, 3);
    for (auto& x : quiet)
        x *= 0.01f;

    std::vector<float> profiles[2];
    for (const bool fullBand : { false, true })
    {
        SpectralEngine engine;
        engine.prepare (kRate);
        engine.fullBand = fullBand;
        engine.startLearning();
        runEngine (engine, quiet, 512, 0.0f);
        ASSERT_TRUE (engine.profileReady.load());
        profiles[fullBand ? 1 : 0] = engine.getProfile();
    }

    int lifted = 0;
    for (size_t k = 0; k < profiles[0].size(); ++k)
    {
        EXPECT_LE (profiles[1][k], profiles[0][k]) << k;
        lifted += profiles[1][k] < 0.5f * profiles[0][k] ? 1 : 0;
    }
    EXPECT_GT (lifted, 100) << "bins the design lifts to the floor keep their measured level in full band";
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

TEST (FullBand, OldStatesRestoreItOffAndNewOnesKeepIt)
{
    ProcessorHarness source;
    source.set ("fullBand", 1.0f);
    juce::MemoryBlock withFullBand;
    source->getStateInformation (withFullBand);

    // The same state as a build before full band wrote it: no PARAM for it.
    auto xml = juce::AudioProcessor::getXmlFromBinary (withFullBand.getData(), (int) withFullBand.getSize());
    ASSERT_NE (xml, nullptr);
    for (auto* child : xml->getChildIterator())
        if (child->getStringAttribute ("id") == "fullBand")
        {
            xml->removeChildElement (child, true);
            break;
        }
    juce::MemoryBlock old;
    juce::AudioProcessor::copyXmlToBinary (*xml, old);

    ProcessorHarness target;
    target.set ("fullBand", 1.0f);
    target->setStateInformation (old.getData(), (int) old.getSize());
    EXPECT_EQ (target.get ("fullBand"), 0.0f) << "a project from before full band sounds as it did";

    target->setStateInformation (withFullBand.getData(), (int) withFullBand.getSize());
    EXPECT_EQ (target.get ("fullBand"), 1.0f);

    // Saved again, the parameter sits with the others, before the profiles.
    juce::MemoryBlock again;
    target->setStateInformation (old.getData(), (int) old.getSize());
    target->getStateInformation (again);
    const auto saved = juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize());
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getChildElement (27)->getStringAttribute ("id"), "fullBand");
    EXPECT_EQ (saved->getChildElement (28)->getTagName(), "NoiseProfileL");
}
