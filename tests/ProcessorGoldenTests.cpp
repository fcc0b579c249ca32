// The processor's whole output over a learn pass and the reduction that follows, with every
// section on, is held bit for bit: changes meant to leave the sound alone (optimisations, new
// modes while they are off) must not move a single sample. The hashes were recorded from the
// build before the full-band mode was added.
#include "support/LowNoise.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>


namespace
{
struct Scene
{
    double rate;
    int block;
    std::uint64_t expected;
};

std::uint64_t renderScene (double rate, int block, bool& learnt)
{
    const auto seconds = 11.0;
    const auto n = (int) (seconds * rate);
    auto left = signals::rumbleHumAndHiss (n, rate, 5);
    auto right = signals::rumbleHumAndHiss (n, rate, 9);
    // Music-like content after the learn pass: a low note with partials, and a voice-range tone.
    const auto start = (int) (9.0 * rate);
    for (const auto& [f, a] : { std::pair { 82.4, 0.1f }, { 164.8, 0.05f }, { 247.2, 0.03f }, { 1000.0, 0.05f } })
    {
        const auto tone = signals::sine (n - start, f, rate, a);
        for (size_t i = 0; i < tone.size(); ++i)
        {
            left[(size_t) start + i] += tone[i];
            right[(size_t) start + i] += 0.8f * tone[i];
        }
    }

    ProcessorHarness harness;
    harness.prepare (rate, block);
    harness.set ("nrEnabled", 1.0f);
    harness.set ("purifyAmount", 0.8f);
    harness.set ("resoEnabled", 1.0f);
    harness.set ("resoAmount", 0.6f);
    harness.set ("eq2En", 1.0f);
    harness.set ("eq2Gain", 3.0f);
    harness.set ("isLearning", 1.0f);
    const auto hash = signals::hashSamples (harness.run ({ left, right }, block));
    learnt = harness->getLeftEngine().profileReady.load() && harness->getRightEngine().profileReady.load();
    return hash;
}
} // namespace

TEST (ProcessorOutput, IsBitIdenticalToTheRecordedRenders)
{
    const Scene scenes[] = {
        { 48000.0, 480, 0x9e5cda8d4b76613cull },
        { 44100.0, 256, 0x8e8471ea487feab1ull },
    };
    for (const auto& scene : scenes)
    {
        bool learnt = false;
        const auto hash = renderScene (scene.rate, scene.block, learnt);
        EXPECT_TRUE (learnt) << "the scene covers a whole learn pass and reduction after it";
        EXPECT_EQ (hash, scene.expected) << scene.rate << " Hz, blocks of " << scene.block << ": 0x" << std::hex << hash;
    }
}
