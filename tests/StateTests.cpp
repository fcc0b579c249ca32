#include "support/AllocationCounter.h"
#include "support/LogCapture.h"
#include "support/ProcessorHarness.h"
#include "support/Signals.h"
#include "support/StateFixtures.h"

#include "common/StrictUtf8.h"
#include "plugin/StateDocument.h"

#include <gtest/gtest.h>

#include <optional>

using namespace stateFixtures;

namespace
{
// A processor with non-default settings and known profiles in both engines (0.5 everywhere).
std::unique_ptr<ProcessorHarness> knownProcessor()
{
    auto harness = std::make_unique<ProcessorHarness>();
    (*harness).set ("outputGain", -3.0f);
    (*harness).set ("eq2Freq", 1234.5f);
    const auto blob = wrap (document ("stateVersion=\"1\"", param ("outputGain", "-3") + param ("eq2Freq", "1234.5")
                                                              + record ("NoiseProfileL", 0.5f) + record ("NoiseProfileR", 0.5f)));
    (*harness)->setStateInformation (blob.getData(), (int) blob.getSize());
    return harness;
}

const std::string kRestoredParams = param ("outputGain", "6.5") + param ("eq3Q", "2.5");
} // namespace

TEST (StateRoundTrip, EveryParameterAndBothProfilesComeBackBitForBitWithoutALogLine)
{
    ProcessorHarness source;
    source.prepare (48000.0, 512);
    juce::Random random (3);
    for (auto* parameter : source->getParameters())
        if (parameter != source->getParameters()[2]) // isLearning would start a pass
            parameter->setValueNotifyingHost (random.nextFloat());

    // Learn two different profiles.
    source.set ("isLearning", 1.0f);
    const auto length = (int) (48000 * 8.2);
    source.run ({ signals::whiteNoise (length, 0.01f, 1), signals::whiteNoise (length, 0.02f, 2) }, 512);
    ASSERT_TRUE (source->getLeftEngine().profileReady.load());

    juce::MemoryBlock blob;
    source->getStateInformation (blob);

    ProcessorHarness restored;
    LogCapture log;
    restored->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_TRUE (log.lines().empty()) << log.lines().front();

    auto expected = snapshot (*source);
    expected.parameters[2] = 0.0f; // a restore never leaves isLearning on
    EXPECT_TRUE (snapshot (*restored) == expected);
    EXPECT_NE (expected.left, expected.right);
    EXPECT_EQ (restored->getLeftEngine().getProfile()[100], expected.left[100]) << "adopted at once while not playing";

    // Saved twice after a restore: one element per profile, each time.
    for (int i = 0; i < 2; ++i)
    {
        juce::MemoryBlock again;
        restored->getStateInformation (again);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getNumChildElements(), (int) zd9::kNumParameters + 2);
        EXPECT_EQ (xml->getChildElement ((int) zd9::kNumParameters)->getTagName(), "NoiseProfileL");
        EXPECT_EQ (xml->getChildElement ((int) zd9::kNumParameters + 1)->getTagName(), "NoiseProfileR");
        EXPECT_EQ (xml->getStringAttribute ("stateVersion"), "1");
    }
}

TEST (StateRoundTrip, BlobIsJucesBinaryXmlOnOneLine)
{
    PluginProcessor processor;
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);

    const auto* bytes = static_cast<const char*> (blob.getData());
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const std::string text (bytes + 8, blob.getSize() - 9);
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters", 0), 0u);
    EXPECT_EQ (text.find ('\n'), std::string::npos);

    // The record's attributes in their order, JUCE's base-64 of 4100 bytes.
    const auto left = text.find ("<NoiseProfileL ready=\"0\" numBins=\"1025\" sampleRate=\"44100.0\" profile=\"4100.");
    EXPECT_NE (left, std::string::npos);
}

// The failure table: one blob per row, the line it must log and what the processor holds after.
struct StateCase
{
    const char* name;
    juce::MemoryBlock blob;
    std::vector<std::string> expectedLines;
    bool restored; // parameters become 6.5 dB output gain and Q 2.5, and profiles as the blob says
};

class StateFailureTable : public ::testing::TestWithParam<StateCase> {};

TEST_P (StateFailureTable, LogsTheDocumentedLineAndKeepsOrRestoresState)
{
    const auto& c = GetParam();
    auto harness = knownProcessor();
    auto& processor = **harness;
    const auto before = snapshot (processor);

    LogCapture log;
    processor.setStateInformation (c.blob.isEmpty() ? nullptr : c.blob.getData(), (int) c.blob.getSize());
    EXPECT_EQ (log.lines(), c.expectedLines);

    const auto after = snapshot (processor);
    if (! c.restored)
    {
        EXPECT_TRUE (after == before) << "state must be unchanged";
        return;
    }
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("outputGain")->load(), 6.5f);
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("eq3Q")->load(), 2.5f);
}

namespace
{
const std::string kNoRoot = "[ZD-9] setStateInformation: invalid XML root tag";
const std::string kNoVersion = "[ZD-9] setStateInformation: state has no stateVersion (pre-v1.0.0); attempting read anyway";

std::string nested (int depth)
{
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "<a>";
    for (int i = 0; i < depth; ++i)
        s += "</a>";
    return s;
}

// A document cut inside an attribute value that ends with `tail`.
std::string cutInValue (const std::string& tail)
{
    const auto whole = document ("stateVersion=\"1\"", kRestoredParams + "<X/>");
    return whole.substr (0, whole.find ("<X/>")) + "<X v=\"" + tail;
}

std::vector<StateCase> stateCases()
{
    const auto good = document ("stateVersion=\"1\"", kRestoredParams);
    juce::MemoryBlock noMagic = wrap (good);
    static_cast<char*> (noMagic.getData())[0] = 'X';

    return {
        { "NullData", {}, { "[ZD-9] setStateInformation: invalid input (null or zero size)" }, false },
        { "NoMagic", noMagic, { kNoRoot }, false },
        { "ZeroLength", wrap (good, 0), { kNoRoot }, false },
        { "EightBytes", juce::MemoryBlock (wrap (good).getData(), 8), { kNoRoot }, false },
        { "NotXml", wrap ("this is not xml"), { kNoRoot }, false },
        { "WrongRoot", wrap ("<Something stateVersion=\"1\"/>"), { kNoRoot }, false },
        { "DeepNesting", wrap (document ("stateVersion=\"1\"", nested (5000))), { kNoRoot }, false },
        { "InvalidUtf8", wrap (document ("stateVersion=\"1\"", kRestoredParams + "<X a=\"" + std::string (40, '\xff') + "\"/>")), { kNoRoot }, false },
        // JUCE's parser loops forever on an instruction inside an element followed by text; the
        // last case (from the fuzzer) hides one in a broken tag.
        { "InstructionInsideElement", wrap (document ("stateVersion=\"1\"", kRestoredParams + "<?x?>text")), { kNoRoot }, false },
        { "InstructionInsideChild", wrap (document ("stateVersion=\"1\"", kRestoredParams + "<a><?x y?> </a>")), { kNoRoot }, false },
        { "InstructionInComment", wrap (document ("stateVersion=\"1\"", kRestoredParams + "<!-- <?x?> -->")), { kNoRoot }, false },
        // The long state fuzzer's finding: "<" written in a longer form than its own (C0 BC), which
        // JUCE's decoder reads as "<", hid an instruction from the scans for "<?".
        { "OverlongLessThanHidingAnInstruction", wrap (document ("stateVersion=\"1\"", kRestoredParams + "<a>\xc0\xbc?x?>text</a>")), { kNoRoot }, false },
        { "InstructionInBrokenTag", wrap ("<?xml version=\"1.0\"?> <Parameters stateVersion=\"1\"><P @<?x?> .<"), { kNoRoot }, false },
        { "BlanksBeforeHeader", wrap ("\n  " + document ("stateVersion=\"1\"", kRestoredParams)), {}, true },
        { "Oversized", wrap (document ("stateVersion=\"1\"", kRestoredParams + std::string ((size_t) (1 << 20), ' '))), { kNoRoot }, false },
        { "NewerVersion", wrap (document ("stateVersion=\"2\"", kRestoredParams + record ("NoiseProfileL", 0.25f))),
          { "[ZD-9] setStateInformation: state version 2 newer than plugin (1); aborting restore" }, false },
        { "MissingVersion", wrap (document ("", kRestoredParams)), { kNoVersion }, true },
        { "TextVersion", wrap (document ("stateVersion=\"abc\"", kRestoredParams)), { kNoVersion }, true },
        { "DecimalVersion", wrap (document ("stateVersion=\"1.9\"", kRestoredParams)), {}, true },
        { "NegativeVersion", wrap (document ("stateVersion=\"-3\"", kRestoredParams)), {}, true },
        { "LengthBeyondData", wrap (good, 100000), {}, true },
        { "ModestNesting", wrap (document ("stateVersion=\"1\"", kRestoredParams + nested (20))), {}, true },
        // JUCE's parser reads past the end of a text that stops in a hexadecimal escape (the state
        // fuzzer's finding: a profile cut inside its value), also before a zero byte.
        { "EndsInHexEscape", wrap (cutInValue ("&#x")), { kNoRoot }, false },
        { "EndsInHexEscapeDigits", wrap (cutInValue ("&#X1fA")), { kNoRoot }, false },
        { "HexEscapeBeforeAZeroByte", wrap (cutInValue ("&#x" + std::string (1, '\0') + "\"/>")), { kNoRoot }, false },
        { "HexEscapeThatEnds", wrap (document ("stateVersion=\"1\"", kRestoredParams + "<X v=\"&#x41;\"/>")), {}, true },
        // An unknown entity is its own text, parsed as XML when it starts with "<": the long state
        // fuzzer's finding hid a cut hexadecimal escape there (the entity "<MM>&#x", up to the ";",
        // is as long as the parser's copy of it, so the step past its end leaves the copy).
        { "UnknownEntityHidingACutEscape", wrap (document ("stateVersion=\"1\"", kRestoredParams + "&<MM>&#x;")), { kNoRoot }, false },
        { "UnknownEntity", wrap (document ("stateVersion=\"1\"", kRestoredParams + "<X v=\"a&b;c\"/>")), { kNoRoot }, false },
        { "BareAmpersand", wrap (document ("stateVersion=\"1\"", kRestoredParams + "<X v=\"a & b\"/>")), { kNoRoot }, false },
        { "EveryEscapeAStateIsWrittenWith",
          wrap (document ("stateVersion=\"1\"", kRestoredParams + "<X v=\"&amp;&QUOT;&apos;&lt;&gt;&#65;&#x41;&#X2a;\"/>")), {}, true },
        // Tags written inside a quoted value are text, however many.
        { "TagsInsideAValue", wrap (document ("stateVersion=\"1\"", kRestoredParams + "<X v=\"" + nested (5000) + "\" w='>'/>")), {}, true },
        { "NoBinCount", wrap (document ("stateVersion=\"1\"", kRestoredParams + "<NoiseProfileL ready=\"1\" profile=\"4100.\"/>")),
          { "[ZD-9] NoiseProfile restore skipped: bin count mismatch (0 vs 1025)" }, true },
        { "ShortProfile", wrap (document ("stateVersion=\"1\"", kRestoredParams + "<NoiseProfileL ready=\"1\" numBins=\"1025\" profile=\"4096.AAAA\"/>")),
          { "[ZD-9] NoiseProfile restore failed: byte size mismatch (4096 vs 4100)" }, true },
        { "NoProfileText", wrap (document ("stateVersion=\"1\"", kRestoredParams + "<NoiseProfileR ready=\"1\" numBins=\"1025\"/>")),
          { "[ZD-9] NoiseProfile restore failed: base64 decode error" }, true },
        { "NegativeSize", wrap (document ("stateVersion=\"1\"", kRestoredParams + "<NoiseProfileL ready=\"1\" numBins=\"1025\" profile=\"-1.AAAA\"/>")),
          { "[ZD-9] NoiseProfile restore failed: base64 decode error" }, true },
        { "HugeSize", wrap (document ("stateVersion=\"1\"", kRestoredParams + "<NoiseProfileL ready=\"1\" numBins=\"1025\" profile=\"2000000000.AAAA\"/>")),
          { "[ZD-9] NoiseProfile restore failed: byte size mismatch (2000000000 vs 4100)" }, true },
    };
}
} // namespace

INSTANTIATE_TEST_SUITE_P (Blobs, StateFailureTable, ::testing::ValuesIn (stateCases()),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (StateProfiles, OnlyTheRightProfileIsReplacedWhenOnlyItIsPresent)
{
    auto harness = knownProcessor();
    const auto blob = wrap (document ("stateVersion=\"1\"", record ("NoiseProfileR", 0.125f)));
    (*harness)->setStateInformation (blob.getData(), (int) blob.getSize());

    const auto s = snapshot (**harness);
    EXPECT_EQ (s.left, constantProfile (0.5f));
    EXPECT_EQ (s.right, constantProfile (0.125f));
}

TEST (StateProfiles, ANotReadyRecordRestoresValuesWithoutAUsableProfile)
{
    auto harness = knownProcessor();
    const auto blob = wrap (document ("stateVersion=\"1\"", record ("NoiseProfileL", 0.75f, false)));
    (*harness)->setStateInformation (blob.getData(), (int) blob.getSize());
    const auto s = snapshot (**harness);
    EXPECT_EQ (s.left, constantProfile (0.75f));
    EXPECT_FALSE (s.leftReady);
    EXPECT_TRUE (s.rightReady);
}

TEST (StateProfiles, InvalidProfileValuesAreRefusedAndTheRestRestores)
{
    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1.0f, 1.0e19f })
    {
        auto values = constantProfile (0.25f);
        values[300] = bad;
        const auto element = NoiseProfileRecord::write ("NoiseProfileL", values, true, 48000.0);
        const auto text = element->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();

        auto harness = knownProcessor();
        LogCapture log;
        const auto blob = wrap (document ("stateVersion=\"1\"", kRestoredParams + text));
        (*harness)->setStateInformation (blob.getData(), (int) blob.getSize());

        ASSERT_EQ (log.lines().size(), 1u);
        EXPECT_EQ (log.lines()[0].rfind ("[ZD-9] NoiseProfile restore failed: ", 0), 0u) << log.lines()[0];
        EXPECT_EQ (snapshot (**harness).left, constantProfile (0.5f));
        EXPECT_FLOAT_EQ ((*harness)->apvts.getRawParameterValue ("outputGain")->load(), 6.5f);
    }
}

TEST (StateParameters, NonFiniteValuesFallBackToTheDefault)
{
    auto harness = knownProcessor();
    const auto blob = wrap (document ("stateVersion=\"1\"", param ("outputGain", "nan") + param ("eq2Freq", "inf")
                                                              + param ("eq3Q", "2.5") + param ("purifyAmount", "-inf")));
    (*harness)->setStateInformation (blob.getData(), (int) blob.getSize());

    auto& apvts = (*harness)->apvts;
    EXPECT_EQ (apvts.getRawParameterValue ("outputGain")->load(), 0.0f);
    EXPECT_EQ (apvts.getRawParameterValue ("eq2Freq")->load(), 1000.0f);
    EXPECT_EQ (apvts.getRawParameterValue ("purifyAmount")->load(), 1.0f);
    EXPECT_FLOAT_EQ (apvts.getRawParameterValue ("eq3Q")->load(), 2.5f);
}

// JUCE's number parser overflows a signed int on some exponents (undefined behaviour, which the
// sanitizer build stops at), and the parameter tree parses the value of any child whose id names
// a parameter, whatever its tag. Such values are read by our parser and handed on as our numbers.
TEST (StateParameters, ValuesAreReadWithAParserDefinedForAnyText)
{
    struct Case
    {
        std::string child;
        const char* id;
        std::optional<float> expected; // nothing: the parameter's default
    };
    const Case cases[] = {
        { param ("purifyAmount", "0e7100000381469727"), "purifyAmount", 0.0f },
        { param ("eq2Freq", "1e7100000381469727"), "eq2Freq", std::nullopt }, // beyond a double
        { param ("eq3Gain", "-5.5e0000000000000000001"), "eq3Gain", -18.0f },  // -55, held to the range
        { "<OTHER id=\"outputGain\" value=\"0e7100000381469727\"/>", "outputGain", 0.0f },
        { param ("resoAmount", " 0.25 "), "resoAmount", 0.25f },
        { param ("eq4Freq", "12x"), "eq4Freq", std::nullopt },
    };

    for (const auto& c : cases)
    {
        auto harness = knownProcessor();
        const auto blob = wrap (document ("stateVersion=\"1\"", c.child));
        (*harness)->setStateInformation (blob.getData(), (int) blob.getSize());

        auto* parameter = (*harness)->apvts.getParameter (c.id);
        const auto expected = c.expected.value_or (parameter->convertFrom0to1 (parameter->getDefaultValue()));
        EXPECT_FLOAT_EQ ((*harness)->apvts.getRawParameterValue (c.id)->load(), expected) << c.child;
    }
}

TEST (StateProfiles, ARecordsSampleRateIsReadWithTheSameParser)
{
    auto record = NoiseProfileRecord::write ("NoiseProfileL", constantProfile (0.5f), true, 48000.0);
    record->setAttribute ("sampleRate", "0e7100000381469727");
    const auto contents = NoiseProfileRecord::read (*record);
    ASSERT_TRUE (contents.has_value());
    EXPECT_EQ (contents->sampleRate, 0.0); // unknown: used at the rate it meets
}

TEST (StateParameters, DuplicateProfileElementsNeverSurviveASave)
{
    auto harness = knownProcessor();
    const auto blob = wrap (document ("stateVersion=\"1\"", record ("NoiseProfileL", 0.25f) + record ("noiseprofilel", 0.75f)
                                                              + record ("NOISEPROFILER", 0.75f) + record ("NoiseProfileR", 0.75f)));
    (*harness)->setStateInformation (blob.getData(), (int) blob.getSize());

    juce::MemoryBlock saved;
    (*harness)->getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    int left = 0, right = 0;
    for (auto* child : xml->getChildIterator())
    {
        left += child->getTagName().equalsIgnoreCase ("NoiseProfileL") ? 1 : 0;
        right += child->getTagName().equalsIgnoreCase ("NoiseProfileR") ? 1 : 0;
    }
    EXPECT_EQ (left, 1);
    EXPECT_EQ (right, 1);
    EXPECT_EQ (snapshot (**harness).left, constantProfile (0.25f)) << "the first element counts";
}

TEST (StateLearnCycle, RestoreCancelsAPendingRequestAndSwitchesLearnOff)
{
    ProcessorHarness harness;
    harness.prepare (48000.0, 512);
    harness.set ("isLearning", 1.0f);
    const auto blob = wrap (document ("stateVersion=\"1\"", param ("isLearning", "1")));
    harness->setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_EQ (harness.get ("isLearning"), 0.0f);
    harness.runSame (signals::whiteNoise (2048, 0.3f, 1), 512);
    EXPECT_FALSE (harness->getLeftEngine().learning.load());
}

// While playing, a restored profile is taken over at the start of the next block, and a restore
// arriving mid-pass cancels the pass so it cannot overwrite the restored profile.
TEST (StateHandOver, RestoreDuringALearnPassWinsOverThePass)
{
    ProcessorHarness harness;
    harness.prepare (48000.0, 512);
    harness.set ("isLearning", 1.0f);
    harness.runSame (signals::whiteNoise (48000 * 4, 0.3f, 1), 512);
    ASSERT_TRUE (harness->getLeftEngine().learning.load());

    const auto blob = wrap (document ("stateVersion=\"1\"", record ("NoiseProfileL", 0.25f) + record ("NoiseProfileR", 0.25f)));
    harness->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (snapshot (*harness).left, constantProfile (0.25f)) << "a save right after the restore sees it";

    harness.runSame (signals::whiteNoise (48000 * 6, 0.3f, 2), 512);
    EXPECT_FALSE (harness->getLeftEngine().learning.load());
    EXPECT_TRUE (harness->getLeftEngine().profileReady.load());
    EXPECT_EQ (harness->getLeftEngine().getProfile()[500], 0.25f);
    EXPECT_EQ (harness->getRightEngine().getProfile()[500], 0.25f);
}

// The size prefix of a profile is read before anything is allocated for it.
TEST (StateProfiles, AHostileSizePrefixAllocatesNothingLarge)
{
    if (! allocationCountingAvailable())
        GTEST_SKIP() << "allocation counting is unavailable in sanitizer builds";

    auto harness = knownProcessor();
    const auto blob = wrap (document ("stateVersion=\"1\"", "<NoiseProfileL ready=\"1\" numBins=\"1025\" profile=\"2000000000.AAAA\"/>"));
    ScopedAllocationCount count;
    (*harness)->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_LT (count.largestBytes(), (std::size_t) (1 << 20));
}

// A learn pass asked for after a restore (before the next block) runs: the restore is taken over
// first and does not cancel the pass.
TEST (StateHandOver, LearnRequestedAfterARestoreIsNotCancelledByIt)
{
    ProcessorHarness harness;
    harness.prepare (48000.0, 512);
    const auto blob = wrap (document ("stateVersion=\"1\"", record ("NoiseProfileL", 0.25f) + record ("NoiseProfileR", 0.25f)));
    harness->setStateInformation (blob.getData(), (int) blob.getSize());
    harness.set ("isLearning", 1.0f);

    harness.runSame (signals::whiteNoise ((int) (48000 * 8.5), 0.3f, 3), 512);
    EXPECT_TRUE (harness->getLeftEngine().profileReady.load());
    EXPECT_NE (harness->getLeftEngine().getProfile()[500], 0.25f) << "the profile must be the learnt one";
    EXPECT_EQ (harness.get ("isLearning"), 0.0f);
}

// The byte scans before JUCE's parser only hold when every character is in its shortest form.
TEST (StateDocumentText, Utf8IsTakenOnlyInItsShortestForm)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool strict;
    };
    const Case cases[] = {
        { "ascii", "<a b=\"c\"/>", true },
        { "two bytes", "\xc3\xa9", true },
        { "three bytes", "\xe2\x82\xac", true },
        { "four bytes", "\xf0\x9f\x8e\xb5", true },
        { "the last code point", "\xf4\x8f\xbf\xbf", true },
        { "overlong '<' in two bytes", "\xc0\xbc", false },
        { "overlong '<' in three bytes", "\xe0\x80\xbc", false },
        { "overlong in four bytes", "\xf0\x80\x80\xbc", false },
        { "a surrogate", "\xed\xa0\x80", false },
        { "past U+10FFFF", "\xf4\x90\x80\x80", false },
        { "a lead byte that is never used", "\xf5\x80\x80\x80", false },
        { "a lone continuation byte", "a\x80", false },
        { "cut short by the end", "a\xe2\x82", false },
        { "a continuation byte missing", "\xe2\x28\xa1", false },
    };
    // ASCII is stepped over eight bytes at a time: each case also at every offset within a word,
    // between runs of ASCII.
    for (const auto& c : cases)
        for (size_t pad = 0; pad <= 9; ++pad)
        {
            const auto bytes = std::string (pad, 'x') + c.bytes + std::string (pad, 'y');
            EXPECT_EQ (StrictUtf8::isValid (bytes.data(), bytes.size()), c.strict) << c.name << ", padded by " << pad;
        }
}

// How deep JUCE's recursive parser would go: only tags outside values, comments and sections count.
TEST (StateDocumentText, NestingIsCountedOnlyForTagsOutsideValuesAndComments)
{
    struct Case
    {
        const char* name;
        std::string text;
        int depth;
    };
    const auto many = [] (const char* each, int count)
    {
        std::string text;
        for (int k = 0; k < count; ++k)
            text += each;
        return text;
    };
    const Case cases[] = {
        { "nothing", "", 0 },
        { "one element", "<a></a>", 1 },
        { "self-closing", "<a/>", 1 },
        { "nested", "<a><b><c/></b></a>", 3 },
        { "siblings", "<a><b/><b></b><b/></a>", 2 },
        { "'>' and '/' in double quotes", "<a v=\"/>\"><b/></a>", 2 },
        { "'>' and '/' in single quotes", "<a v='/>'><b/></a>", 2 },
        { "each quote inside the other", "<a v=\"'>\" w='\">'><b/></a>", 2 },
        { "tags inside a value", "<a v=\"<b><c><d>\"/>", 1 },
        { "many values before the end", "<a" + many (" v=\"<x>\"", 300) + "><b/></a>", 2 },
        { "a value never closed", "<a v=\"<b><c>", 1 },
        { "a tag never closed", "<a><b", 2 },
        { "tags in a comment", "<a><!-- <b><c> --></a>", 1 },
        { "tags in a section", "<a><![CDATA[<b><c>]]></a>", 1 },
        { "the header", "<?xml version=\"1.0\"?><a/>", 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (StateDocument::elementDepth (c.text.data(), c.text.size(), 64), c.depth) << c.name;

    // Counting stops once past the limit.
    const auto deep = many ("<a>", 1000);
    EXPECT_EQ (StateDocument::elementDepth (deep.data(), deep.size(), 32), 33);
}

// Each switch appended after the first release (Full Band, Track Noise): a state from a build
// before it (no PARAM for it) restores it off, whatever the instance had, so an old project sounds
// as it did; a new state keeps it; saved again, it sits among the parameters, before the profiles.
TEST (StateRoundTrip, ParametersAddedLaterRestoreOffFromOldStatesAndKeepTheirPlace)
{
    for (const auto index : zd9::kParametersAddedLater)
    {
        const juce::String id = zd9::paramId (index);
        SCOPED_TRACE (id);

        ProcessorHarness source;
        source.set (id.toRawUTF8(), 1.0f);
        juce::MemoryBlock withIt;
        source->getStateInformation (withIt);

        auto xml = juce::AudioProcessor::getXmlFromBinary (withIt.getData(), (int) withIt.getSize());
        ASSERT_NE (xml, nullptr);
        for (auto* child : xml->getChildIterator())
            if (child->getStringAttribute ("id") == id)
            {
                xml->removeChildElement (child, true);
                break;
            }
        juce::MemoryBlock old;
        juce::AudioProcessor::copyXmlToBinary (*xml, old);

        ProcessorHarness target;
        target.set (id.toRawUTF8(), 1.0f);
        target->setStateInformation (old.getData(), (int) old.getSize());
        EXPECT_EQ (target.get (id.toRawUTF8()), 0.0f) << "a project from before it sounds as it did";

        target->setStateInformation (withIt.getData(), (int) withIt.getSize());
        EXPECT_EQ (target.get (id.toRawUTF8()), 1.0f);

        juce::MemoryBlock again;
        target->setStateInformation (old.getData(), (int) old.getSize());
        target->getStateInformation (again);
        const auto saved = juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize());
        ASSERT_NE (saved, nullptr);
        int place = -1;
        for (int i = 0; i < saved->getNumChildElements(); ++i)
            if (saved->getChildElement (i)->getStringAttribute ("id") == id)
                place = i;
        EXPECT_GE (place, 0);
        EXPECT_LT (place, (int) zd9::kNumParameters) << "among the parameters";
        EXPECT_EQ (saved->getChildElement ((int) zd9::kNumParameters)->getTagName(), "NoiseProfileL");
    }
}
