/*
 * Runs a hosted plug-in the way a demanding host would and reports each result through check.
 * processNoise pushes stereo noise through processBlock in place and tallies the output in an
 * OutputHealth, which the two entry points use under different conditions. runTortureChecks
 * switches noise reduction and resonance on when those parameters exist. It then sweeps sample
 * rates and block sizes with a fresh prepare each time, re-prepares without a release, and finally
 * processes on a second thread while the calling thread fuzzes parameters and round-trips the
 * state. runEditorChecks opens and destroys the editor three times, processing while it is open
 * and after it closes.
 */
#include "HostCheck.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
// Counts accumulate over every scan call, so one value covers a whole run, and clean holds only
// while both counts stay zero.
struct OutputHealth
{
    int nonFinite = 0, subnormal = 0;

    void scan (const juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto x = buffer.getSample (ch, i);
                nonFinite += std::isfinite (x) ? 0 : 1;
                // Subnormals are finite, so they are counted apart from non-finite samples, and no
                // sample adds to both counts.
                subnormal += std::fpclassify (x) == FP_SUBNORMAL ? 1 : 0;
            }
    }

    bool clean() const { return nonFinite == 0 && subnormal == 0; }
    juce::String describe() const { return juce::String (nonFinite) + " non-finite, " + juce::String (subnormal) + " subnormal"; }
};

void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float amplitude)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
}

// Processes `seconds` of noise (with quiet and silent stretches, where denormals like to appear),
// optionally pausing between blocks as a host's audio callback would.
OutputHealth processNoise (juce::AudioPluginInstance& plugin, double rate, int blockSize, double seconds, juce::Random& random,
                           int pauseMicroseconds = 0)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    OutputHealth health;
    // Only whole blocks run, with at least one: 48000 Hz, 512-sample blocks and 1.0 s give 93
    // blocks, the last 0.75 block dropped.
    const auto blocks = juce::jmax (1, (int) (rate * seconds / blockSize));

    for (int b = 0; b < blocks; ++b)
    {
        // Integer division splits the run into quarters by block index: with 93 blocks, blocks
        // 0–23 give phase 0, 24–46 phase 1, 47–69 phase 2 and 70–92 phase 3.
        const auto phase = (b * 4) / blocks; // loud, quiet, silent, loud
        fillNoise (buffer, random, phase == 0 || phase == 3 ? 0.5f : phase == 1 ? 1.0e-6f : 0.0f);
        // The block is processed in place, so the scan sees the plug-in's output, and the next
        // iteration overwrites it with fresh noise.
        plugin.processBlock (buffer, midi);
        health.scan (buffer);
        if (pauseMicroseconds > 0)
            std::this_thread::sleep_for (std::chrono::microseconds (pauseMicroseconds));
    }
    return health;
}
} // namespace

void runTortureChecks (juce::AudioPluginInstance& plugin)
{
    juce::Random random (99);
    auto* learn = findParameter (plugin, "Learn");
    auto* enabled = findParameter (plugin, "Noise Enabled");
    auto* reso = findParameter (plugin, "Resonance Enabled");
    if (enabled != nullptr) enabled->setValueNotifyingHost (1.0f);
    if (reso != nullptr) reso->setValueNotifyingHost (1.0f);

    // Every sample rate x block size: noise in, nothing but normal numbers out.
    const auto started = juce::Time::getMillisecondCounter();
    for (const auto rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (const auto blockSize : { 1, 7, 64, 512, 1024, 4096 })
        {
            plugin.releaseResources();
            plugin.setPlayConfigDetails (2, 2, rate, blockSize);
            plugin.prepareToPlay (rate, blockSize);
            // Learn is switched on only for the 512-sample run at each rate.
            if (learn != nullptr && blockSize == 512)
                learn->setValueNotifyingHost (1.0f);
            // One-sample blocks run for 0.3 s, which is still 57600 calls at 192 kHz.
            const auto health = processNoise (plugin, rate, blockSize, blockSize == 1 ? 0.3 : 1.0, random);
            check (health.clean(), juce::String (rate, 0) + " Hz, blocks of " + juce::String (blockSize) + ": " + health.describe());
        }
    }

    std::cout << "  (every rate and block size took " << (juce::Time::getMillisecondCounter() - started) << " ms)" << std::endl;

    // prepareToPlay again without releaseResources in between.
    plugin.prepareToPlay (48000.0, 256);
    // Two prepares back to back, and the second uses a block size of 333, which is not a power of
    // two, for the run that follows.
    plugin.prepareToPlay (44100.0, 333);
    check (processNoise (plugin, 44100.0, 333, 1.0, random).clean(), "re-prepared without release: clean output");

    // The audio on a thread of its own, as in a host; meanwhile this (the message) thread fuzzes
    // parameters and saves and restores the state.
    plugin.prepareToPlay (48000.0, 512);
    std::atomic<bool> audioDone { false };
    OutputHealth health;
    // The audio thread alone writes health and audioDone, and health is read only after join.
    std::thread audio ([&]
    {
        juce::Random audioRandom (17);
        health = processNoise (plugin, 48000.0, 512, 10.0, audioRandom, 1000);
        audioDone = true;
    });

    int stateRoundTrips = 0;
    auto& parameters = plugin.getParameters();
    // Each pass sets one random parameter other than the bypass and round-trips the state on every
    // second pass. It then runs the message loop for 1 ms so that messages the plug-in posts are
    // handled.
    for (int i = 0; ! audioDone.load(); ++i)
    {
        auto* p = parameters[random.nextInt (parameters.size())];
        if (p != plugin.getBypassParameter())
            p->setValueNotifyingHost (random.nextFloat());

        if (i % 2 == 0)
        {
            juce::MemoryBlock state;
            plugin.getStateInformation (state);
            plugin.setStateInformation (state.getData(), (int) state.getSize());
            ++stateRoundTrips;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    audio.join();
    // More than 10 round trips shows that the state traffic really overlapped the 10 s of
    // processing.
    check (health.clean() && stateRoundTrips > 10, "parameters fuzzed and state restored while processing ("
                                                       + juce::String (stateRoundTrips) + " state round trips): " + health.describe());
}

void runEditorChecks (juce::AudioPluginInstance& plugin)
{
    juce::Random random (3);
    plugin.prepareToPlay (48000.0, 512);
    check (plugin.hasEditor(), "has an editor");

    for (int round = 0; round < 3; ++round)
    {
        // Each round's editor is owned here, so reset deletes it.
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        check (editor != nullptr, "editor created, round " + juce::String (round + 1));
        if (editor == nullptr)
            return;

        editor->addToDesktop (0);
        editor->setVisible (true);
        const auto health = processNoise (plugin, 48000.0, 512, 0.5, random);
        // The 200 ms of message loop lets the open editor handle its queued messages before its
        // width is checked.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        check (health.clean() && editor->getWidth() > 0, "processing with the editor open: " + health.describe());
        editor.reset(); // closed while the plug-in keeps processing
        check (processNoise (plugin, 48000.0, 512, 0.2, random).clean(), "processing after the editor closed");
    }
}
