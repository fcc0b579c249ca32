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

// Plays 256-sample blocks of `noise` while `keepGoing (blockIndex)` holds, and counts the frames
// where an engine's profile was not one value throughout (part of one profile, part of another).
template <typename KeepGoing>
int playCountingTornProfiles (ProcessorHarness& harness, const std::vector<float>& noise, KeepGoing keepGoing)
{
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    int tornFrames = 0;
    for (int b = 0; keepGoing (b); ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, noise.data(), 256);
        harness->processBlock (block, midi);
        for (auto* engine : { &harness->getLeftEngine(), &harness->getRightEngine() })
            tornFrames += isConstant (engine->getProfile().data(), engine->getProfile().size()) ? 0 : 1;
    }
    return tornFrames;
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
    const auto tornFrames = playCountingTornProfiles (harness, noise, [] (int b) { return b < 3000; });

    stop = true;
    stateThread.join();

    EXPECT_GT (saves.load(), 10);
    EXPECT_EQ (tornSaves.load(), 0);
    EXPECT_EQ (tornFrames, 0);
}

// The same for noise profile files loaded and saved while the audio thread plays (the window's
// menu does both on the message thread): the audio thread takes whole profiles only, and every
// file saved holds a whole one.
TEST (StateThreading, ProfileFilesLoadedAndSavedWhileTheAudioThreadProcesses)
{
    ProcessorHarness harness;
    harness.set ("nrEnabled", 1.0f);
    harness.prepare (48000.0, 256);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("zd9-threading-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    folder.createDirectory();
    const juce::ScopeGuard removeFolder { [&folder] { folder.deleteRecursively(); } };
    std::array<juce::File, 2> files { folder.getChildFile ("quiet.zd9noise"), folder.getChildFile ("loud.zd9noise") };
    for (size_t i = 0; i < files.size(); ++i)
    {
        NoiseProfileFile::Profile profile;
        NoiseProfileRecord::Contents channel;
        channel.values.fill (i == 0 ? 0.25f : 0.75f);
        channel.measured = channel.values;
        channel.ready = true;
        channel.sampleRate = 48000.0;
        profile.channels = { channel }; // mono: both engines take it
        profile.sampleRate = 48000.0;
        juce::String error;
        ASSERT_TRUE (NoiseProfileFile::save (files[i], profile, error)) << error;
    }

    std::atomic<bool> stop { false };
    std::atomic<int> tornSaves { 0 }, saves { 0 }, failures { 0 };
    std::thread messageThread ([&]
    {
        const auto saved = folder.getChildFile ("saved.zd9noise");
        for (int i = 0; ! stop.load(); ++i)
        {
            juce::String error;
            failures += harness->loadNoiseProfile (files[(size_t) i % 2], error) ? 0 : 1;
            failures += harness->saveNoiseProfile (saved, error) ? 0 : 1;
            if (const auto read = NoiseProfileFile::load (NoiseProfileFile::pathOf (saved), saved.getFileName(), error))
                for (const auto& channel : read->channels)
                    tornSaves += isConstant (channel.values.data(), channel.values.size()) ? 0 : 1;
            ++saves;
        }
    });

    const auto noise = signals::whiteNoise (256, 0.1f, 6);
    // Until the other thread has been round enough times (each save is synced to disk), however
    // long that takes on this machine; the bound only stops a run that would never end.
    const auto tornFrames = playCountingTornProfiles (harness, noise, [&saves] (int b)
                                                      { return (b < 3000 || saves.load() < 20) && b < 20000000; });

    stop = true;
    messageThread.join();

    EXPECT_GE (saves.load(), 20);
    EXPECT_EQ (failures.load(), 0);
    EXPECT_EQ (tornSaves.load(), 0);
    EXPECT_EQ (tornFrames, 0);
}
