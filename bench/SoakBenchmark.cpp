// Soak run (not a test): one processor driven for a long stretch of audio with random automation
// of every parameter, random block sizes and learn passes, while another thread saves and restores
// the state every few seconds. Reports blocks processed, allocations on the audio thread, bad
// output samples (NaN, infinity, subnormal) and the worst block cost against its real-time budget.
//
//   zd9_soak [audio minutes, default 60] [sample rate, default 48000] [--all-on]
// --all-on holds every section on (noise reduction, resonance, the four EQ bands; bypass off) and
// automates only the other parameters: the dearest case for the audio thread.
#include "plugin/PluginProcessor.h"
#include "support/AllocationCounter.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

namespace
{
constexpr int kMaxBlock = 4096;

// The worst block cost (cost / block duration) within a range of block sizes.
struct WorstBlock
{
    int smallest, largest;
    double share = 0.0;
    int size = 0;
};

struct Totals
{
    long long blocks = 0, samples = 0, allocations = 0, nonFinite = 0, subnormal = 0, learnPasses = 0;
    WorstBlock bySize[3] { { 1, 63 }, { 64, 255 }, { 256, kMaxBlock } };
};

const char* const kSectionSwitches[] = { "nrEnabled", "resoEnabled", "eq1En", "eq2En", "eq3En", "eq4En" };

bool isSectionSwitch (const juce::String& id)
{
    for (auto* s : kSectionSwitches)
        if (id == s)
            return true;
    return id == "hostBypass";
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto minutes = argc > 1 ? std::atof (argv[1]) : 60.0;
    const auto rate = argc > 2 ? std::atof (argv[2]) : 48000.0;
    const auto allOn = argc > 3 && juce::String (argv[3]) == "--all-on";

    PluginProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, kMaxBlock);
    processor.prepareToPlay (rate, kMaxBlock);

    // A host's state requests arrive on another thread while the audio runs.
    std::atomic<bool> stop { false };
    std::atomic<long long> stateRoundTrips { 0 };
    std::thread stateThread ([&]
    {
        while (! stop.load())
        {
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            processor.setStateInformation (state.getData(), (int) state.getSize());
            ++stateRoundTrips;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
    });

    juce::Random random (2026);
    juce::AudioBuffer<float> block (2, kMaxBlock);
    juce::MidiBuffer midi;
    juce::Array<juce::AudioProcessorParameter*> parameters;
    for (auto* p : processor.getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        const auto id = withId != nullptr ? withId->paramID : juce::String();
        if (allOn && isSectionSwitch (id))
            p->setValueNotifyingHost (id == "hostBypass" ? 0.0f : 1.0f);
        else
            parameters.add (p);
    }
    Totals totals;
    const auto totalSamples = (long long) (minutes * 60.0 * rate);
    const auto started = std::chrono::steady_clock::now();
    long long nextLearn = (long long) (rate * 5);

    while (totals.samples < totalSamples)
    {
        // Host-side automation between blocks: a few parameters per block, any of them.
        for (int i = random.nextInt (4); i >= 0; --i)
        {
            auto* p = parameters[random.nextInt (parameters.size())];
            p->setValueNotifyingHost (random.nextFloat());
        }
        if (totals.samples >= nextLearn)
        {
            processor.apvts.getParameter ("isLearning")->setValueNotifyingHost (1.0f);
            ++totals.learnPasses;
            nextLearn += (long long) (rate * (20 + random.nextInt (40)));
        }

        const auto n = random.nextBool() ? 1 + random.nextInt (kMaxBlock) : 1 << random.nextInt (13);
        block.setSize (2, n, false, false, true);
        const auto level = random.nextInt (10) == 0 ? 0.0f : std::pow (10.0f, -4.0f * random.nextFloat());
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                block.setSample (ch, i, level * (2.0f * random.nextFloat() - 1.0f));

        const auto t0 = std::chrono::steady_clock::now();
        {
            ScopedAllocationCount count;
            processor.processBlock (block, midi);
            totals.allocations += (long long) count.allocations();
        }
        const auto cost = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();

        const auto share = cost / (n / rate);
        for (auto& worst : totals.bySize)
            if (n >= worst.smallest && n <= worst.largest && share > worst.share && totals.blocks > 100)
            {
                worst.share = share;
                worst.size = n;
            }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const auto y = block.getSample (ch, i);
                totals.nonFinite += std::isfinite (y) ? 0 : 1;
                totals.subnormal += std::fpclassify (y) == FP_SUBNORMAL ? 1 : 0;
            }

        ++totals.blocks;
        totals.samples += n;
    }

    stop = true;
    stateThread.join();
    const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    std::cout << "soak: " << minutes << " min of stereo audio at " << rate << " Hz in " << wall << " s"
              << (allOn ? ", every section on" : "") << "\n"
              << "  blocks processed:              " << totals.blocks << "\n"
              << "  learn passes requested:        " << totals.learnPasses << "\n"
              << "  state save+restore round trips " << stateRoundTrips.load() << "\n"
              << "  allocations on the audio thread " << totals.allocations << "\n"
              << "  NaN/Inf output samples:        " << totals.nonFinite << "\n"
              << "  subnormal output samples:      " << totals.subnormal << "\n"
              << "  worst block cost against its real-time budget (a block that completes a frame pays for it):\n";
    for (const auto& worst : totals.bySize)
        std::cout << "    blocks of " << worst.smallest << "-" << worst.largest << " samples: " << 100.0 * worst.share
                  << " % (" << worst.size << " samples)\n";
    return (totals.allocations == 0 && totals.nonFinite == 0 && totals.subnormal == 0) ? 0 : 1;
}
