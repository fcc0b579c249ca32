#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"
#include "support/ProfileFixtures.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

// After prepareToPlay the audio thread allocates nothing: not with every section on, not while
// the EQ is automated every block, not through bypass changes, and not at the end of a learn pass.
TEST (RealtimeSafety, ProcessBlockAllocatesNothingAfterPrepare)
{
    if (! allocationCountingAvailable())
        GTEST_SKIP() << "allocation counting is unavailable in sanitizer builds";

    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    ProcessorHarness harness;
    for (const auto* id : { "eq1En", "eq2En", "eq3En", "eq4En", "nrEnabled", "resoEnabled" })
        harness.set (id, 1.0f);
    harness.prepare (rate, blockSize);

    const auto noise = signals::whiteNoise (blockSize, 0.5f, 17);
    juce::AudioBuffer<float> block (2, blockSize);
    std::size_t allocations = 0;
    const auto blocksInPass = (int) (rate * 9.0 / blockSize);

    for (int b = 0; b < blocksInPass; ++b)
    {
        // Host-side changes happen outside the counted region, as they would on another thread.
        harness.set ("eq2Freq", 200.0f + (float) (b % 100) * 50.0f);
        harness.set ("eq1Type", (float) (b % 2));
        harness.set ("outputGain", (float) (b % 13) - 6.0f);
        harness.set ("purifyAmount", (float) (b % 10) / 10.0f);
        harness.set ("trackNoise", (float) ((b / 50) % 2)); // tracking from the input, then from the profile
        harness.set ("fullBand", (float) ((b / 70) % 2));
        if (b == 3)
            harness.set ("isLearning", 1.0f);
        if (b % 200 == 100)
            harness.set ("hostBypass", 1.0f);
        if (b % 200 == 150)
            harness.set ("hostBypass", 0.0f);

        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, noise.data(), blockSize);

        ScopedAllocationCount count;
        harness.processBlock (block);
        allocations += count.allocations();
    }

    EXPECT_FALSE (harness->getLeftEngine().learning.load()) << "the learn pass should have ended inside the loop";
    EXPECT_EQ (harness.get ("isLearning"), 0.0f);
    EXPECT_EQ (allocations, 0u);
}

// A profile loaded from a file is prepared off the audio thread (read, checked, mapped to this
// rate) and only copied in at the start of a block: nothing is allocated there, whether it ends a
// learn pass, replaces a profile the tracker follows, or comes from another rate.
TEST (RealtimeSafety, TakingOverALoadedProfileAllocatesNothing)
{
    if (! allocationCountingAvailable())
        GTEST_SKIP() << "allocation counting is unavailable in sanitizer builds";

    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    ProcessorHarness harness;
    for (const auto* id : { "nrEnabled", "trackNoise", "fullBand" })
        harness.set (id, 1.0f);
    harness.prepare (rate, blockSize);

    const auto noise = signals::whiteNoise (blockSize, 0.5f, 18);
    juce::AudioBuffer<float> block (2, blockSize);
    std::size_t allocations = 0;
    int loads = 0;

    for (int b = 0; b < 400; ++b)
    {
        if (b == 3)
            harness.set ("isLearning", 1.0f);
        if (b == 100) // mid-pass
            harness->useNoiseProfile (profileFixtures::profile (2)), ++loads;
        if (b == 200) // followed by the tracker since
            harness->useNoiseProfile (profileFixtures::profile (1, 44100.0)), ++loads;
        if (b == 300)
            harness->useNoiseProfile (profileFixtures::profile (2, 96000.0)), ++loads;

        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, noise.data(), blockSize);

        ScopedAllocationCount count;
        harness.processBlock (block);
        allocations += count.allocations();
    }

    EXPECT_EQ (loads, 3);
    EXPECT_FALSE (harness->getLeftEngine().learning.load()) << "the load ended the pass";
    EXPECT_TRUE (harness->getLeftEngine().profileReady.load());
    EXPECT_EQ (allocations, 0u);
}

TEST (RealtimeSafety, AllocationCounterSeesJuceAllocations)
{
    if (! allocationCountingAvailable())
        GTEST_SKIP();

    ScopedAllocationCount count;
    juce::AudioBuffer<float> buffer (2, 1000); // JUCE's HeapBlock calls malloc directly
    buffer.setSample (1, 999, 1.0f);
    EXPECT_EQ (count.allocations(), 1u);
    EXPECT_EQ (buffer.getSample (1, 999), 1.0f);
}
