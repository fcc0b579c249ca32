/*
 * Checks the plugin's parameters as a host sees them: a fresh PluginProcessor is compared, in
 * order, with a table written out by hand of ids, names, kinds, ranges, steps, skews and defaults.
 * Other tests check that a fresh instance starts with its sections off and unity output gain, that
 * skewed ranges put chosen values at expected normalised positions, and that text shows the step's
 * decimals and reads back. They also check that the resonance limits may cross and that the host's
 * bypass is the table's own switch. Each test builds its own processor or harness, so no state
 * passes between them.
 */
#include "plugin/ParameterIds.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace zd9;

namespace
{
// One row of the expected table, matched by position to the host's parameter list.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    bool isSwitch;
    // Read only for float parameters, apart from interval and defaultValue, which set the
    // default's tolerance for every row; a skew of 1 is linear and a skew below 1 gives more of
    // the travel to the low end.
    float start, end, interval, skew, defaultValue;
};

// Written out independently of the production table, so a typo in either shows up here.
const ExpectedParameter kExpected[] = {
    { "purifyAmount", "Noise Amount", false, 0, 1, 0.01f, 1, 1 },
    { "outputGain", "Output Gain", false, -24, 24, 0.1f, 1, 0 },
    { "isLearning", "Learn", true, 0, 1, 1, 1, 0 },
    { "nrEnabled", "Noise Enabled", true, 0, 1, 1, 1, 0 },
    { "eq1En", "EQ Band1 Enable", true, 0, 1, 1, 1, 0 },
    { "eq1Type", "EQ Band1 Type", true, 0, 1, 1, 1, 0 },
    { "eq1Freq", "EQ Band1 Freq", false, 20, 20000, 0.1f, 0.3f, 100 },
    { "eq1Gain", "EQ Band1 Gain", false, -18, 18, 0.1f, 1, 0 },
    { "eq1Q", "EQ Band1 Q", false, 0.1f, 10, 0.01f, 0.35f, 0.707f },
    { "eq2En", "EQ Band2 Enable", true, 0, 1, 1, 1, 0 },
    { "eq2Freq", "EQ Band2 Freq", false, 20, 20000, 0.1f, 0.3f, 1000 },
    { "eq2Gain", "EQ Band2 Gain", false, -18, 18, 0.1f, 1, 0 },
    { "eq2Q", "EQ Band2 Q", false, 0.1f, 10, 0.01f, 0.35f, 1 },
    { "eq3En", "EQ Band3 Enable", true, 0, 1, 1, 1, 0 },
    { "eq3Freq", "EQ Band3 Freq", false, 20, 20000, 0.1f, 0.3f, 2000 },
    { "eq3Gain", "EQ Band3 Gain", false, -18, 18, 0.1f, 1, 0 },
    { "eq3Q", "EQ Band3 Q", false, 0.1f, 10, 0.01f, 0.35f, 1 },
    { "eq4En", "EQ Band4 Enable", true, 0, 1, 1, 1, 0 },
    { "eq4Type", "EQ Band4 Type", true, 0, 1, 1, 1, 0 },
    { "eq4Freq", "EQ Band4 Freq", false, 20, 20000, 0.1f, 0.3f, 8000 },
    { "eq4Gain", "EQ Band4 Gain", false, -18, 18, 0.1f, 1, 0 },
    { "eq4Q", "EQ Band4 Q", false, 0.1f, 10, 0.01f, 0.35f, 0.707f },
    { "resoEnabled", "Resonance Enabled", true, 0, 1, 1, 1, 0 },
    { "resoAmount", "Resonance Amount", false, 0, 1, 0.01f, 1, 0.5f },
    { "resoLowFreq", "Resonance Low Freq", false, 20, 20000, 1, 0.3f, 200 },
    { "resoHighFreq", "Resonance High Freq", false, 20, 20000, 1, 0.3f, 8000 },
    { "hostBypass", "Bypass", true, 0, 1, 1, 1, 0 },
    { "fullBand", "Full Band", true, 0, 1, 1, 1, 0 }, // appended later: existing projects keep their indices
    { "trackNoise", "Track Noise", true, 0, 1, 1, 1, 0 },
};
} // namespace

TEST (ParameterTable, HostSeesTheTwentyNineParametersInOrder)
{
    PluginProcessor processor;
    const auto& parameters = processor.getParameters();
    // The loop reads kExpected by the host's index, so the count must match the table's rows
    // first; a failed ASSERT ends the test before any row past the end is read.
    ASSERT_EQ (parameters.size(), 29) << "the host must not see an extra bypass or program parameter";

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& expected = kExpected[i];
        SCOPED_TRACE (expected.id);

        // Every parameter must be ranged; the ASSERT leaves the test before a null pointer is used
        // below.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), expected.id);
        // A length of 100 is long enough that no name is cut short.
        EXPECT_EQ (ranged->getName (100), expected.name);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_EQ (ranged->getLabel(), "");
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());

        // Switches are checked only for being boolean; their range fields are not compared.
        if (expected.isSwitch)
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr);
        }
        else
        {
            auto* floatParam = dynamic_cast<juce::AudioParameterFloat*> (ranged);
            ASSERT_NE (floatParam, nullptr);
            EXPECT_FLOAT_EQ (floatParam->range.start, expected.start);
            EXPECT_FLOAT_EQ (floatParam->range.end, expected.end);
            EXPECT_FLOAT_EQ (floatParam->range.interval, expected.interval);
            EXPECT_FLOAT_EQ (floatParam->range.skew, expected.skew);
            // With symmetricSkew off, the skew runs from the start of the range rather than from
            // its middle.
            EXPECT_FALSE (floatParam->range.symmetricSkew);
        }

        // The stored default snaps to the step, as the framework does (0.707 is held as 0.71).
        EXPECT_NEAR (processor.apvts.getRawParameterValue (expected.id)->load(), expected.defaultValue,
                     expected.interval / 2);
    }
}

TEST (ParameterTable, FreshInstanceHasEverySectionOffAndUnityGain)
{
    PluginProcessor processor;
    for (const auto* id : { "nrEnabled", "resoEnabled", "eq1En", "eq2En", "eq3En", "eq4En", "hostBypass", "isLearning" })
        EXPECT_EQ (processor.apvts.getRawParameterValue (id)->load(), 0.0f) << id;
    EXPECT_EQ (processor.apvts.getRawParameterValue ("outputGain")->load(), 0.0f);
}

// The position is ((value - start) / (end - start)) raised to the skew: for eq2Freq, 980/19980 =
// 0.049, and 0.049 to the power 0.3 gives about 0.405; the linear outputGain puts 0 dB at 0.5.
TEST (ParameterTable, SkewedRangesPutKnownValuesAtKnownPositions)
{
    PluginProcessor processor;
    struct Case { const char* id; float value; float position; };
    const Case cases[] = {
        { "eq2Freq", 1000.0f, 0.405f },
        { "eq1Freq", 100.0f, 0.191f },
        { "eq2Q", 1.0f, 0.432f },
        { "resoHighFreq", 20000.0f, 1.0f },
        { "outputGain", 0.0f, 0.5f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (processor.apvts.getParameter (c.id)->convertTo0to1 (c.value), c.position, 0.001f) << c.id;
}

// The decimals follow the step: a step of 0.01 shows two, 0.1 shows one and 1 shows none.
TEST (ParameterTable, TextConversionShowsTheStepsDecimals)
{
    PluginProcessor processor;
    struct Case { const char* id; float value; const char* text; };
    const Case cases[] = {
        { "purifyAmount", 0.5f, "0.50" },
        { "outputGain", -6.0f, "-6.0" },
        { "resoLowFreq", 200.0f, "200" },
        { "eq3Freq", 2000.0f, "2000.0" },
        { "eq4Q", 0.707f, "0.71" },
    };

    for (const auto& c : cases)
    {
        auto* p = processor.apvts.getParameter (c.id);
        EXPECT_EQ (p->getText (p->convertTo0to1 (c.value), 100), c.text) << c.id;
    }

    auto* gain = processor.apvts.getParameter ("outputGain");
    // "-6" is parsed to a normalised value and mapped back, so text typed by a user lands on the
    // same value.
    EXPECT_FLOAT_EQ (gain->convertFrom0to1 (gain->getValueForText ("-6")), -6.0f);
}

// A low limit above the high one is stored as set; neither parameter clamps the other.
TEST (ParameterTable, ResonanceLowAboveHighIsAccepted)
{
    ProcessorHarness harness;
    harness.set ("resoLowFreq", 9000.0f);
    harness.set ("resoHighFreq", 300.0f);
    EXPECT_EQ (harness.get ("resoLowFreq"), 9000.0f);
    EXPECT_EQ (harness.get ("resoHighFreq"), 300.0f);
}

TEST (ParameterTable, HostBypassIsTheBypassParameter)
{
    PluginProcessor processor;
    // The comparison is by pointer, so the host's bypass must be the very object held under
    // "hostBypass".
    EXPECT_EQ (processor.getBypassParameter(), processor.apvts.getParameter ("hostBypass"));
}
