#include "support/ProcessorHarness.h"
#include "support/Signals.h"
#include "support/StateFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace stateFixtures;

namespace
{
bool isConstant (const float* values, size_t n)
{
    for (size_t i = 1; i < n; ++i)
        if (values[i] != values[0])
            return false;
    return true;
}
} // namespace

// Saves and restores from another thread while the audio thread plays: the audio thread only ever
// works with a whole profile, and every save holds a whole one. Also run under ThreadSanitizer.
TEST (StateThreading, RestoreAndSaveWhileTheAudioThreadProcesses)
{
    ProcessorHarness harness;
    harness.set ("nrEnabled", 1.0f);
    harness.prepare (48000.0, 256);

    const std::array<juce::MemoryBlock, 2> blobs {
        wrap (document ("stateVersion=\"1\"", param ("nrEnabled", "1") + record ("NoiseProfileL", 0.25f) + record ("NoiseProfileR", 0.25f))),
        wrap (document ("stateVersion=\"1\"", param ("nrEnabled", "1") + record ("NoiseProfileL", 0.75f) + record ("NoiseProfileR", 0.75f))),
    };

    std::atomic<bool> stop { false };
    std::atomic<int> tornSaves { 0 }, saves { 0 };

    std::thread stateThread ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            harness->setStateInformation (blobs[(size_t) i % 2].getData(), (int) blobs[(size_t) i % 2].getSize());
            juce::MemoryBlock saved;
            harness->getStateInformation (saved);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
            for (const auto* tag : { "NoiseProfileL", "NoiseProfileR" })
                if (const auto contents = NoiseProfileRecord::read (*xml->getChildByName (tag)))
                    tornSaves += isConstant (contents->values.data(), contents->values.size()) ? 0 : 1;
            ++saves;
        }
    });

    const auto noise = signals::whiteNoise (256, 0.1f, 5);
    juce::AudioBuffer<float> block (2, 256);
    int tornFrames = 0;
    juce::MidiBuffer midi;
    for (int b = 0; b < 3000; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, noise.data(), 256);
        harness->processBlock (block, midi);
        for (auto* engine : { &harness->getLeftEngine(), &harness->getRightEngine() })
            tornFrames += isConstant (engine->getProfile().data(), engine->getProfile().size()) ? 0 : 1;
    }

    stop = true;
    stateThread.join();

    EXPECT_GT (saves.load(), 10);
    EXPECT_EQ (tornSaves.load(), 0);
    EXPECT_EQ (tornFrames, 0);
}
