/*
 * Tests PluginProcessor through ProcessorHarness: reported and real latency over many block sizes,
 * the linear bypass crossfade, handling of non-finite and huge input, the mono layout, host
 * queries, the learn cycle driven by "isLearning", and which parameters schedule an EQ recompute.
 * Most tests set parameters, prepare at 48 kHz, then stream a signal through `runSame` in
 * fixed-size blocks and inspect the per-channel output. `worstDelayError` and `indexOfPeak` turn
 * that output into exact checks of delay and impulse position.
 */
#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace
{
constexpr int kLatency = PluginProcessor::kLatencySamples;
constexpr double kRate = 48000.0;

// Compares by absolute value, so a negative spike counts; on ties `max_element` returns the first
// index.
int indexOfPeak (const std::vector<float>& x)
{
    return (int) (std::max_element (x.begin(), x.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); })
                  - x.begin());
}

// The smallest difference between out[i + lag] and in[i] over the overlapping part.
float worstDelayError (const std::vector<float>& in, const std::vector<float>& out, int lag, float scale = 1.0f)
{
    // Keeps the largest absolute gap, so a result of 0 means every overlapping output sample
    // equals `scale` times the input `lag` samples earlier. The first `lag` output samples are not
    // compared here.
    float worst = 0.0f;
    for (size_t i = 0; i + (size_t) lag < out.size(); ++i)
        worst = std::max (worst, std::abs (out[i + (size_t) lag] - scale * in[i]));
    return worst;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Latency: the dry path and the processed path both arrive exactly kLatencySamples late, for any
// block size, including blocks longer than the host announced in prepareToPlay.

struct BlockSizeCase
{
    // The block size passed to prepare, which may be smaller than the one actually used.
    int preparedBlockSize;
    // The block size the signal is streamed in; the { 512, 4096 } case feeds blocks eight times
    // longer than prepared.
    int blockSize;
};

class LatencyTest : public ::testing::TestWithParam<BlockSizeCase> {};

TEST_P (LatencyTest, DryPathIsTheInputExactlyLatencySamplesLate)
{
    const auto [prepared, blockSize] = GetParam();
    ProcessorHarness harness;
    harness.set ("hostBypass", 1.0f); // fully dry from the first sample, no fade
    harness.prepare (kRate, prepared);

    const auto input = signals::whiteNoise (3 * kLatency + 777, 0.5f, 7);
    const auto output = harness.runSame (input, blockSize);

    for (int ch = 0; ch < 2; ++ch)
    {
        // The dry path must be the input delayed by exactly `kLatency`, with zero error, and the
        // leading `kLatency` samples must be silence.
        EXPECT_EQ (worstDelayError (input, output[(size_t) ch], kLatency), 0.0f) << "channel " << ch;
        for (int i = 0; i < kLatency; ++i)
            ASSERT_EQ (output[(size_t) ch][(size_t) i], 0.0f);
    }
}

TEST_P (LatencyTest, ProcessedPathPutsAnImpulseAtTheReportedLatency)
{
    const auto [prepared, blockSize] = GetParam();
    ProcessorHarness harness;
    harness.prepare (kRate, prepared);
    EXPECT_EQ (harness->getLatencySamples(), kLatency);

    // A single impulse at sample 3000, which the peak checks below expect at 3000 + `kLatency`.
    const auto input = signals::pulseTrain (4 * kLatency + 1000, 3000, 100000);
    const auto output = harness.runSame (input, blockSize);

    for (const auto& channel : output)
    {
        EXPECT_EQ (indexOfPeak (channel), 3000 + kLatency);
        // With default settings the processed path passes the impulse at almost unity level.
        EXPECT_NEAR (channel[(size_t) (3000 + kLatency)], 1.0f, 0.002f);
    }
}

// The name generator gives names such as prepared512_block4096.
INSTANTIATE_TEST_SUITE_P (BlockSizes, LatencyTest,
                          ::testing::Values (BlockSizeCase { 1, 1 }, BlockSizeCase { 7, 7 },
                                             BlockSizeCase { 480, 480 }, BlockSizeCase { 4096, 4096 },
                                             BlockSizeCase { 16384, 16384 }, BlockSizeCase { 512, 4096 }),
                          [] (const auto& testInfo)
                          {
                              return "prepared" + std::to_string (testInfo.param.preparedBlockSize) + "_block"
                                   + std::to_string (testInfo.param.blockSize);
                          });

TEST (ProcessorLatency, IsVisibleBeforePrepare)
{
    PluginProcessor processor;
    // The latency must already be reported by a freshly built processor, before any prepare.
    EXPECT_EQ (processor.getLatencySamples(), kLatency);
}

// ---------------------------------------------------------------------------------------------
// Bypass crossfade: linear over floor(fs * 0.02) samples in both directions.

TEST (BypassCrossfade, FadesLinearlyToTheDrySignalAndBack)
{
    ProcessorHarness harness;
    harness.set ("outputGain", -24.0f); // the gain reaches the processed path only
    harness.prepare (kRate, 512);

    // At 48 kHz this is floor(960) = 960 samples.
    const auto fadeLength = (int) std::floor (kRate * 0.02);
    const auto processedLevel = juce::Decibels::decibelsToGain (-24.0f);
    const std::vector<float> ones (2 * kLatency, 1.0f);
    // Two latencies of ones fill both delay lines, so the fade below mixes two constants: 1 dry
    // and about 0.063 processed (-24 dB).
    harness.runSame (ones, 512); // both paths now carry the constant

    harness.set ("hostBypass", 1.0f);
    const auto fadeIn = harness.runSame (std::vector<float> ((size_t) fadeLength + 100, 1.0f), 256);

    harness.set ("hostBypass", 0.0f);
    const auto fadeOut = harness.runSame (std::vector<float> ((size_t) fadeLength + 100, 1.0f), 256);

    for (int i = 0; i < fadeLength + 100; ++i)
    {
        // `u` is (i + 1) / fadeLength capped at 1, so the first sample is already one step in. For
        // example, i = 0 gives 1/960, and from i = 959 on the mix is complete.
        const auto u = (float) juce::jmin (i + 1, fadeLength) / (float) fadeLength;
        const auto dryShareIn = u, dryShareOut = 1.0f - u;
        for (int ch = 0; ch < 2; ++ch)
        {
            ASSERT_NEAR (fadeIn[(size_t) ch][(size_t) i], dryShareIn + (1.0f - dryShareIn) * processedLevel, 2.0e-3f) << i;
            // Fading back mirrors the fade in, starting fully dry and ending at the processed
            // level.
            ASSERT_NEAR (fadeOut[(size_t) ch][(size_t) i], dryShareOut + (1.0f - dryShareOut) * processedLevel, 2.0e-3f) << i;
        }
    }
}

TEST (BypassCrossfade, BypassedEntryOutputsTheDelayedDrySignalAndFadesBackAfterwards)
{
    ProcessorHarness harness;
    harness.set ("outputGain", -24.0f);
    harness.prepare (kRate, 512);

    const auto input = signals::whiteNoise (3 * kLatency, 0.5f, 3);
    juce::AudioBuffer<float> block (2, 512);
    std::vector<float> out;

    for (int start = 0; start + 512 <= (int) input.size(); start += 512)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input.data() + start, 512);
        // The second argument takes the bypassed entry point, as the test name says; only channel
        // 1's output is collected.
        harness.processBlock (block, true);
        out.insert (out.end(), block.getReadPointer (1), block.getReadPointer (1) + 512);
    }

    // Even with -24 dB output gain set, the bypassed output is exactly the input delayed by
    // `kLatency`, so the gain is not applied on this path.
    EXPECT_EQ (worstDelayError (input, out, kLatency), 0.0f);

    // The next regular block starts fully dry and fades towards the processed signal.
    for (int ch = 0; ch < 2; ++ch)
        block.copyFrom (ch, 0, input.data(), 512);
    harness.processBlock (block);
    EXPECT_GT (harness->getLatencySamples(), 0);
    // The delay line still holds the end of the bypassed input, so the first regular sample is
    // compared, by magnitude and loosely because the fade has begun, with the input sample
    // `kLatency` before the end.
    EXPECT_NEAR (std::abs (block.getSample (0, 0)), std::abs (input[(size_t) (input.size() - kLatency)]), 0.05f);
}

// ---------------------------------------------------------------------------------------------
// Input hygiene: non-finite samples act as silence, absurd finite ones cannot poison the filters.

TEST (InputSanitising, NonFiniteSamplesAreProcessedAsZeroOnBothPaths)
{
    const auto clean = signals::whiteNoise (4 * kLatency, 0.3f, 11);
    auto dirty = clean;
    auto withZeros = clean;
    // Thirty bad samples, 301 apart from sample 100, cycle through NaN, +inf and -inf. The
    // reference copy holds zeros at the same positions.
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (int i = 0; i < 30; ++i)
    {
        const auto pos = (size_t) (100 + i * 301);
        dirty[pos] = bad[i % 3];
        withZeros[pos] = 0.0f;
    }

    for (const auto bypass : { 0.0f, 1.0f })
    {
        // Two harnesses with the same settings differ only in their input, so the outputs must
        // match bit for bit on both the processed path (bypass 0) and the dry path (bypass 1).
        ProcessorHarness a, b;
        for (auto* h : { &a, &b })
        {
            h->set ("eq1En", 1.0f);
            h->set ("hostBypass", bypass);
            h->prepare (kRate, 480);
        }
        const auto fromDirty = a.runSame (dirty, 480);
        const auto fromZeros = b.runSame (withZeros, 480);
        EXPECT_EQ (fromDirty, fromZeros) << "bypass " << bypass;
    }
}

TEST (InputSanitising, HugeFiniteSamplesLeaveTheEqUsable)
{
    ProcessorHarness harness;
    for (const auto* id : { "eq1En", "eq2En", "eq3En", "eq4En" })
        harness.set (id, 1.0f);
    // The maximum boost on band 2 makes overflow inside the filters more likely.
    harness.set ("eq2Gain", 18.0f);
    harness.prepare (kRate, 512);

    auto input = signals::whiteNoise (kLatency * 2, 0.1f, 5);
    // Two consecutive samples near the float limit, of opposite sign, form the burst.
    input[100] = 3.0e38f;
    input[101] = -3.0e38f;
    // Zero padding up to eight latencies gives the filters time to decay before the last 2048
    // samples are measured.
    input.resize ((size_t) (kLatency * 8), 0.0f);

    const auto output = harness.runSame (input, 512);
    for (const auto& channel : output)
    {
        for (auto x : channel)
            ASSERT_TRUE (std::isfinite (x));
        // Long after the burst the filters have rung out instead of holding infinities.
        EXPECT_LT (signals::rms (channel.data() + channel.size() - 2048, 2048), 1.0e-3);
    }
}

// ---------------------------------------------------------------------------------------------
// Mono: only the left engine and the left filters run; the output gain still applies.

TEST (MonoLayout, ProcessesTheOneChannelWithGain)
{
    // A single-channel harness, so only the left path exists.
    ProcessorHarness harness (1);
    harness.set ("outputGain", -6.0f);
    harness.prepare (kRate, 256);
    EXPECT_EQ (harness->getTotalNumInputChannels(), 1);

    const auto input = signals::pulseTrain (4 * kLatency, 1000, 100000);
    const auto output = harness.runSame (input, 256);
    ASSERT_EQ (output.size(), 1u);
    EXPECT_EQ (indexOfPeak (output[0]), 1000 + kLatency);
    // The impulse arrives at the reported latency scaled by -6 dB, about 0.501.
    EXPECT_NEAR (output[0][(size_t) (1000 + kLatency)], juce::Decibels::decibelsToGain (-6.0f), 0.002f);
}

// ---------------------------------------------------------------------------------------------
// Layouts and programs as hosts query them.

TEST (HostAnswers, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    // Only mono to mono and stereo to stereo are accepted; mismatched or surround layouts are
    // refused.
    struct Case { Set in, out; bool accepted; };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::stereo(), Set::create5point1(), false },
    };

    PluginProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (HostAnswers, OneProgramNamedDefaultNoMidiNoTail)
{
    PluginProcessor processor;
    EXPECT_EQ (processor.getName(), "ZD-9");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    processor.setCurrentProgram (0);
    // Renaming the single program is ignored.
    processor.changeProgramName (0, "x");
    EXPECT_EQ (processor.getProgramName (0), "Default") << "renaming does nothing";
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_TRUE (processor.hasEditor());
}

// ---------------------------------------------------------------------------------------------
// The learn cycle: requests, bypass, and the switch falling back when the pass ends.

TEST (LearnCycle, RequestWhileBypassedIsDroppedAndSwitchStaysOn)
{
    ProcessorHarness harness;
    harness.set ("hostBypass", 1.0f);
    harness.prepare (kRate, 512);

    // A learn request made while bypassed must not start either engine.
    harness.set ("isLearning", 1.0f);
    harness.runSame (signals::whiteNoise (512, 0.5f, 1), 512);
    EXPECT_FALSE (harness->getLeftEngine().learning.load());

    harness.set ("hostBypass", 0.0f);
    harness.runSame (signals::whiteNoise (2048, 0.5f, 2), 512);
    EXPECT_FALSE (harness->getLeftEngine().learning.load()) << "the request must be gone";
    // Leaving bypass does not revive the dropped request, and the processor leaves the parameter
    // itself at 1 in this case.
    EXPECT_EQ (harness.get ("isLearning"), 1.0f);
}

TEST (LearnCycle, PassRunsEightGatedSecondsInBothEnginesThenSwitchFalls)
{
    ProcessorHarness harness;
    harness.prepare (kRate, 512);

    // One block is enough for the request to reach both engines.
    harness.set ("isLearning", 1.0f);
    harness.runSame (signals::whiteNoise (512, 0.5f, 1), 512);
    EXPECT_TRUE (harness->getLeftEngine().learning.load());
    EXPECT_TRUE (harness->getRightEngine().learning.load());

    // Automation switching the parameter off does not stop the pass.
    harness.set ("isLearning", 0.0f);
    harness.runSame (signals::whiteNoise ((int) (kRate * 4), 0.5f, 2), 512);
    EXPECT_TRUE (harness->getLeftEngine().learning.load());
    // After about 4 of the 8 gated seconds, progress must be past 0.45.
    EXPECT_GT (harness->getLeftEngine().learnProgress.load(), 0.45f);

    // Five more seconds take the total past the 8-second pass, so both engines stop and the
    // processor clears the switch.
    harness.runSame (signals::whiteNoise ((int) (kRate * 5), 0.5f, 4), 512);
    EXPECT_FALSE (harness->getLeftEngine().learning.load());
    EXPECT_FALSE (harness->getRightEngine().learning.load());
    EXPECT_EQ (harness.get ("isLearning"), 0.0f) << "the processor switches the parameter off at the end";
}

// ---------------------------------------------------------------------------------------------
// EQ: design inputs mark the coefficients for recomputation at the next block; nothing else does.

TEST (EqUpdates, OnlyEqDesignParametersScheduleARecompute)
{
    // eq2Type, eq3Type and every enable switch are left out, so changing any of them must not
    // schedule a recompute.
    const std::set<std::string> designIds { "eq1Type", "eq1Freq", "eq1Gain", "eq1Q", "eq2Freq", "eq2Gain", "eq2Q",
                                            "eq3Freq", "eq3Gain", "eq3Q", "eq4Type", "eq4Freq", "eq4Gain", "eq4Q" };
    ProcessorHarness harness;
    harness.prepare (kRate, 64);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();

    for (auto* parameter : harness->getParameters())
    {
        // The cast is dereferenced without a check, so every parameter here must be a
        // `RangedAudioParameter`.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const auto id = ranged->getParameterID().toStdString();
        // Moving to the far side of the range guarantees a real change from any default; for
        // example, a switch at 1 goes to 0.1.
        ranged->setValueNotifyingHost (ranged->getValue() > 0.5f ? 0.1f : 0.9f);

        EXPECT_EQ (harness->isEqUpdatePending(), designIds.count (id) == 1) << id;
        harness.processBlock (block);
        // One processed block consumes the pending recompute.
        EXPECT_FALSE (harness->isEqUpdatePending()) << id;
        // Restoring the default and processing again clears any flag this raised, so the next
        // parameter starts from a clean state.
        ranged->setValueNotifyingHost (ranged->getDefaultValue());
        harness.processBlock (block);
    }
}

TEST (EqUpdates, ANewGainTakesEffectFromTheNextBlock)
{
    ProcessorHarness harness;
    harness.set ("eq2En", 1.0f);
    harness.prepare (kRate, 4800);
    const auto tone = signals::sine (4800, 1000.0, kRate, 0.1f);

    // Three blocks let the filter settle; the fourth is measured as channel 0's RMS relative to
    // the tone's, in dB.
    const auto levelAfterSettling = [&]
    {
        for (int i = 0; i < 3; ++i)
            harness.runSame (tone, 4800);
        const auto out = harness.runSame (tone, 4800);
        return juce::Decibels::gainToDecibels (signals::rms (out[0].data(), 4800) / signals::rms (tone.data(), 4800));
    };

    EXPECT_NEAR (levelAfterSettling(), 0.0, 0.1);
    harness.set ("eq2Gain", 12.0f);
    // Set between blocks, the 12 dB boost shows in full on the 1 kHz tone once settled.
    EXPECT_NEAR (levelAfterSettling(), 12.0, 0.2);
    harness.set ("eq2En", 0.0f);
    EXPECT_NEAR (levelAfterSettling(), 0.0, 0.1);
}
