// Soak run (not a test): one processor driven for a long stretch of audio with random automation
// of every parameter, random block sizes and learn passes, while another thread saves and restores
// the state every few seconds. Reports blocks processed, allocations on the audio thread, bad
// output samples (NaN, infinity, subnormal) and the worst block cost against its real-time budget.
//
//   zd9_soak [audio minutes, default 60] [sample rate, default 48000]
#include "plugin/VellumorAudioProcessor.h"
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

struct Totals
{
    long long blocks = 0, samples = 0, allocations = 0, nonFinite = 0, subnormal = 0, learnPasses = 0;
    double worstBudgetShare = 0.0; // block cost / block duration
    int worstBlockSize = 0;
    double worstShareOfHostSizedBlocks = 0.0; // the same over blocks of 256 samples or more
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto minutes = argc > 1 ? std::atof (argv[1]) : 60.0;
    const auto rate = argc > 2 ? std::atof (argv[2]) : 48000.0;

    VellumorAudioProcessor processor;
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
    auto& parameters = processor.getParameters();
    Totals totals;
    const auto totalSamples = (long long) (minutes * 60.0 * rate);
    const auto started = std::chrono::steady_clock::now();
    long long nextLearn = (long long) (rate * 5);

    while (totals.samples < totalSamples)
    {
        // Host-side automation between blocks: a few parameters per block, any of the 27.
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
        if (share > totals.worstBudgetShare && totals.blocks > 100)
        {
            totals.worstBudgetShare = share;
            totals.worstBlockSize = n;
        }
        if (n >= 256 && totals.blocks > 100)
            totals.worstShareOfHostSizedBlocks = std::max (totals.worstShareOfHostSizedBlocks, share);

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

    std::cout << "soak: " << minutes << " min of stereo audio at " << rate << " Hz in " << wall << " s\n"
              << "  blocks processed:              " << totals.blocks << "\n"
              << "  learn passes requested:        " << totals.learnPasses << "\n"
              << "  state save+restore round trips " << stateRoundTrips.load() << "\n"
              << "  allocations on the audio thread " << totals.allocations << "\n"
              << "  NaN/Inf output samples:        " << totals.nonFinite << "\n"
              << "  subnormal output samples:      " << totals.subnormal << "\n"
              << "  worst block cost:              " << 100.0 * totals.worstBudgetShare << " % of its real-time budget ("
              << totals.worstBlockSize << " samples; a block that completes a frame pays for the whole frame)\n"
              << "  worst cost, blocks >= 256:     " << 100.0 * totals.worstShareOfHostSizedBlocks << " % of their budget\n";
    return (totals.allocations == 0 && totals.nonFinite == 0 && totals.subnormal == 0) ? 0 : 1;
}
