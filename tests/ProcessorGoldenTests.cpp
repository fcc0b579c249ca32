// The processor's whole output over a learn pass and the reduction that follows, with every
// section on. With the engines' plain per-bin maths it is held bit for bit: changes meant to leave
// the sound alone (new modes while they are off, restructured loops) must not move a single
// sample; the hashes were recorded from the build before the full-band mode was added. The
// vectorised maths the product runs must stay within -100 dBFS of that output, sample by sample.
#include "support/LowNoise.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <iostream>


namespace
{
struct Scene
{
    double rate;
    int block;
    std::uint64_t expected;
};

struct Render
{
    std::vector<std::vector<float>> output;
    bool learnt = false;
};

Render renderScene (double rate, int block, bool referenceMaths, bool fullBand = false,
                    reduction::InstructionSet set = reduction::widestAvailable())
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
    harness->getLeftEngine().useReferenceMaths (referenceMaths);
    harness->getRightEngine().useReferenceMaths (referenceMaths);
    harness->getLeftEngine().useInstructionSet (set);
    harness->getRightEngine().useInstructionSet (set);
    harness.prepare (rate, block);
    harness.set ("nrEnabled", 1.0f);
    harness.set ("purifyAmount", 0.8f);
    harness.set ("resoEnabled", 1.0f);
    harness.set ("resoAmount", 0.6f);
    harness.set ("eq2En", 1.0f);
    harness.set ("eq2Gain", 3.0f);
    harness.set ("fullBand", fullBand ? 1.0f : 0.0f);
    harness.set ("isLearning", 1.0f);
    Render render;
    render.output = harness.run ({ left, right }, block);
    render.learnt = harness->getLeftEngine().profileReady.load() && harness->getRightEngine().profileReady.load();
    return render;
}

const Scene scenes[] = {
    { 48000.0, 480, 0x9e5cda8d4b76613cull },
    { 44100.0, 256, 0x8e8471ea487feab1ull },
};
} // namespace

TEST (ProcessorOutput, WithThePlainMathsIsBitIdenticalToTheRecordedRenders)
{
    for (const auto& scene : scenes)
    {
        const auto render = renderScene (scene.rate, scene.block, true);
        EXPECT_TRUE (render.learnt) << "the scene covers a whole learn pass and reduction after it";
        const auto hash = signals::hashSamples (render.output);
        EXPECT_EQ (hash, scene.expected) << scene.rate << " Hz, blocks of " << scene.block << ": 0x" << std::hex << hash;
    }
}

TEST (ProcessorOutput, WithTheVectorisedMathsStaysWithinMinus100DbfsOfThePlainMaths)
{
    for (const auto& scene : scenes)
    {
        for (const auto fullBand : { false, true })
        {
            const auto plain = renderScene (scene.rate, scene.block, true, fullBand);
            const auto fast = renderScene (scene.rate, scene.block, false, fullBand);
            ASSERT_EQ (fast.output.size(), plain.output.size());

            float worst = 0.0f;
            for (size_t ch = 0; ch < plain.output.size(); ++ch)
                for (size_t i = 0; i < plain.output[ch].size(); ++i)
                    worst = std::max (worst, std::abs (fast.output[ch][i] - plain.output[ch][i]));

            std::cout << scene.rate << " Hz, full band " << fullBand << ": largest difference " << 20.0f * std::log10 (worst)
                      << " dBFS\n";
            EXPECT_LE (worst, 1.0e-5f) << scene.rate << " Hz, full band " << fullBand << ": the largest difference is "
                                       << 20.0f * std::log10 (worst) << " dBFS";
        }
    }
}

// The same render on the baseline instruction set and on AVX2 (where the processor has it): the
// same bits, so a file cleaned on one machine matches the same file cleaned on another.
TEST (ProcessorOutput, IsTheSameOnEveryInstructionSet)
{
    if (! reduction::isAvailable (reduction::InstructionSet::avx2))
        GTEST_SKIP() << "this processor has only the baseline instruction set";

    const auto& scene = scenes[0];
    for (const auto fullBand : { false, true })
    {
        const auto wide = renderScene (scene.rate, scene.block, false, fullBand, reduction::InstructionSet::avx2);
        const auto narrow = renderScene (scene.rate, scene.block, false, fullBand, reduction::InstructionSet::baseline);
        EXPECT_EQ (signals::hashSamples (wide.output), signals::hashSamples (narrow.output)) << "full band " << fullBand;
    }
}
