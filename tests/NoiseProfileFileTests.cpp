/*
 * Tests noise profile files: a profile saved with its note and loaded back bit for bit, refusal of
 * damaged files, profiles of another sample rate or channel count, and loads while audio runs.
 * Helpers build a good file's text from the `profile` and `channel` fixtures and change it in one
 * place, so each damaged case differs from a good file by a single edit. `ProjectChanges` counts
 * the change notices that no parameter explains, so a test can check that a refused load marks
 * nothing and an accepted one marks the project once. A loaded profile reaches the engines only at
 * the start of a block, so the tests run a silent block before reading an engine.
 */
#include "support/LogCapture.h"
#include "support/ProcessorHarness.h"
#include "support/ProfileFixtures.h"
#include "support/Signals.h"
#include "support/StateFixtures.h"

#include "plugin/NoiseProfileFile.h"
#include "plugin/StateDocument.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace profileFixtures;

namespace
{
// Returns the profile as the engine now holds it, in the record form that the file fixtures use,
// so the two can be compared.
NoiseProfileRecord::Contents held (SpectralEngine& engine) { return engine.currentProfile(); }

// Compares raw bytes with memcmp rather than ==, so NaN bins and signed zeros count as equal only
// when their bits match. Both sides must agree on having a measured profile, and it is compared
// only when present. The sample rate is not compared.
bool sameBits (const NoiseProfileRecord::Contents& a, const NoiseProfileRecord::Contents& b)
{
    return std::memcmp (a.values.data(), b.values.data(), sizeof (a.values)) == 0 && a.ready == b.ready
        && a.measured.has_value() == b.measured.has_value()
        && (! a.measured || std::memcmp (a.measured->data(), b.measured->data(), sizeof (*a.measured)) == 0);
}

// Counts the host's "the project changed" notices that no parameter explains.
struct ProjectChanges : juce::AudioProcessorListener
{
    // Registers in the constructor and unregisters in the destructor, so it must not outlive the
    // processor it listens to.
    explicit ProjectChanges (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~ProjectChanges() override { processor.removeListener (this); }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    // Only notices flagged as non-parameter state changes count. Parameter changes leave the count
    // alone.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { count += details.nonParameterStateChanged ? 1 : 0; }

    juce::AudioProcessor& processor;
    int count = 0;
};

// A profile as a file would hold it, as text to edit.
std::string text (const NoiseProfileFile::Profile& p) { return NoiseProfileFile::toText (p).toStdString(); }

// Replaces only the first match. The ASSERT_NE returns from this helper only, so the caller
// carries on, but the missing text still fails the test.
void replaceFirst (std::string& s, const std::string& from, const std::string& to)
{
    const auto at = s.find (from);
    ASSERT_NE (at, std::string::npos) << from;
    s.replace (at, from.size(), to);
}

// A record with one value set, in the file's text.
std::string recordWith (float value, int bin, bool inMeasured)
{
    // Starts from fixture channel 11 and sets one bin in either the lifted or the measured values.
    // The record is written on one line without an XML header so it can be spliced into a file's
    // text.
    auto c = channel (11);
    (inMeasured ? *c.measured : c.values)[(size_t) bin] = value;
    return NoiseProfileRecord::write ("NoiseProfileL", c.values, true, 48000.0, c.measured)
        ->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
        .toStdString();
}

// Swaps the left record of a mono file for `record`. The old record runs from "<NoiseProfileL" to
// the first "/>" after it, and the + 2 keeps those two characters inside the replaced span.
std::string withLeftRecord (const std::string& record)
{
    auto t = text (profile (1));
    const auto start = t.find ("<NoiseProfileL");
    const auto end = t.find ("/>", start) + 2;
    t.replace (start, end - start, record);
    return t;
}
} // namespace

TEST (NoiseProfileFile, SavedAndLoadedBackBitForBitWithItsNote)
{
    TemporaryFolder folder;
    const auto file = folder / "room tone.zd9noise";

    ProcessorHarness source;
    source.prepare (48000.0, 512);
    // useNoiseProfile hands the instance a ready profile without a learn pass.
    source->useNoiseProfile (profile (2));
    juce::String error;
    ASSERT_TRUE (source->saveNoiseProfile (file, error)) << error;

    ProcessorHarness target;
    target.prepare (48000.0, 512);
    // The log is captured from before the load, so a clean load that logs anything fails the test.
    LogCapture log;
    ASSERT_TRUE (target->loadNoiseProfile (file, error)) << error;
    // One silent block lets both engines take the loaded profile over.
    target.runSame (std::vector<float> (512, 0.0f), 512);
    EXPECT_TRUE (log.lines().empty());

    EXPECT_TRUE (sameBits (held (target->getLeftEngine()), channel (11)));
    EXPECT_TRUE (sameBits (held (target->getRightEngine()), channel (12)));
    EXPECT_TRUE (target->getLeftEngine().profileReady.load());
    EXPECT_EQ (target->getNoiseProfile().note, "a test profile") << "a loaded profile passes its note on";

    // The file itself: read and written again, the same text.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    juce::String problem;
    const auto parsed = NoiseProfileFile::parse (bytes.getData(), bytes.getSize(), problem);
    ASSERT_TRUE (parsed) << problem;
    // Parsing and writing the text again gives the same bytes, so parse and toText agree exactly.
    EXPECT_EQ (NoiseProfileFile::toText (*parsed), bytes.toString());
    // The first count skips hidden files and the second does not, so a hidden temporary file left
    // beside the saved one would fail the second check.
    EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1)
        << "nothing but the file is left";
    EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no hidden partial file either";
}

TEST (NoiseProfileFile, ALearntProfileIsSavedWithWhenItWasLearnt)
{
    TemporaryFolder folder;
    // A one-channel instance at 8 kHz.
    ProcessorHarness harness (1);
    harness.prepare (8000.0, 256);
    juce::String error;
    // Saving before anything is learnt fails with a message naming the file, and no file is
    // created.
    EXPECT_FALSE (harness->saveNoiseProfile (folder / "none.zd9noise", error));
    EXPECT_TRUE (error.contains ("none.zd9noise") && error.contains ("no noise profile has been learnt")) << error;
    EXPECT_FALSE ((folder / "none.zd9noise").exists());

    harness.set ("isLearning", 1.0f);
    // Nine seconds of audible noise at 8 kHz is more than a learn pass needs, so the pass ends
    // with a profile.
    harness.runSame (signals::whiteNoise (8000 * 9, 0.05f, 5), 256);
    ASSERT_TRUE (harness->hasNoiseProfile());
    const auto today = juce::Time::getCurrentTime().formatted ("%Y-%m-%d");
    const auto saved = harness->getNoiseProfile();
    EXPECT_TRUE (saved.note.startsWith ("Learnt " + today)) << saved.note;
    EXPECT_TRUE (saved.note.contains ("mono")) << saved.note;
    EXPECT_EQ (saved.channels.size(), 1u) << "a mono instance saves one channel";
    EXPECT_EQ (saved.sampleRate, 8000.0);
    // The profile saved after learning carries the measured profile as well as the lifted one.
    ASSERT_TRUE (saved.channels[0].measured.has_value()) << "the measured profile travels too";
    ASSERT_TRUE (harness->saveNoiseProfile (folder / "learnt.zd9noise", error)) << error;
}

// Each damaged or hostile file is refused with a line naming it and saying what is wrong, and the
// instance keeps its profile and is not marked as changed.
struct DamagedCase
{
    // Becomes the test's name through the instantiation's name generator.
    const char* name;
    // Creates the damaged file at the given path. It may also create nothing, as the "Missing"
    // case does.
    std::function<void (const juce::File&)> make;
    const char* expected; // in the message, after the file's name
};

class DamagedProfileFiles : public ::testing::TestWithParam<DamagedCase> {};

TEST_P (DamagedProfileFiles, AreRefusedWithTheirNameAndChangeNothing)
{
    // For each case, the instance first holds a good profile with the note "kept". The refused
    // load must leave that profile, its note, the project's change count and the log untouched.
    const auto& c = GetParam();
    TemporaryFolder folder;
    const auto file = folder / "noise.zd9noise";
    c.make (file);

    ProcessorHarness harness;
    harness.prepare (48000.0, 512);
    harness->useNoiseProfile (profile (2, 48000.0, "kept"));
    // Running a block puts the good profile into effect before the refused load is tried.
    harness.runSame (std::vector<float> (512, 0.0f), 512);
    const auto before = harness->getNoiseProfile();
    // The listener is created after the good profile is in place, so that profile's own change
    // notice is not counted.
    ProjectChanges changes (*harness);

    juce::String error;
    LogCapture log;
    EXPECT_FALSE (harness->loadNoiseProfile (file, error));
    // Every refusal begins with the file's full path in single quotes, then a space.
    EXPECT_TRUE (error.startsWith ("'" + file.getFullPathName() + "' ")) << error;
    EXPECT_TRUE (error.contains (c.expected)) << error;

    // A further block is run so that anything the refused load might have queued would already
    // show in the profile read next.
    harness.runSame (std::vector<float> (512, 0.0f), 512);
    const auto after = harness->getNoiseProfile();
    EXPECT_TRUE (sameBits (after.channels[0], before.channels[0]) && sameBits (after.channels[1], before.channels[1]));
    EXPECT_EQ (after.note, "kept");
    EXPECT_EQ (changes.count, 0);
    EXPECT_TRUE (log.lines().empty());
}

namespace
{
std::function<void (const juce::File&)> writing (std::string bytes)
{
    // The bytes are captured by value because the maker runs long after this call returns.
    return [bytes] (const juce::File& f) { f.replaceWithData (bytes.data(), bytes.size()); };
}

// The text of a good stereo file with one change.
std::function<void (const juce::File&)> changed (const std::string& from, const std::string& to)
{
    // Any `from` text missing from the good file fails inside replaceFirst while the case list is
    // being built.
    auto t = text (profile (2));
    replaceFirst (t, from, to);
    return writing (t);
}

std::string nested (int depth)
{
    // `depth` opening tags followed by as many closing tags. The "DeepNesting" case puts 5000
    // levels inside the root.
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "<a>";
    for (int i = 0; i < depth; ++i)
        s += "</a>";
    return s;
}

std::vector<DamagedCase> damagedCases()
{
    // Built once, when the suite is instantiated. The cases go from the file system (missing, a
    // folder, a named pipe) through byte-level checks (size, UTF-8, zero bytes, escapes) to the
    // root, the format attributes and each channel's record.
    const auto good = text (profile (2));
    const auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // "Oversized" grows the note past the file size limit, while "LongNote" stays under that limit
    // but passes the 4096-byte note limit. In "HostileSizePrefix", the number before the dot in a
    // profile attribute is a byte count: 1025 bins × 4 bytes = 4100, which is checked against the
    // decoded data.
    return {
        { "Missing", [] (const juce::File&) {}, "does not exist" },
        { "AFolder", [] (const juce::File& f) { f.createDirectory(); }, "is a folder, not a regular file" },
        { "ANamedPipe", [] (const juce::File& f) { ::mkfifo (f.getFullPathName().toRawUTF8(), 0600); }, "is a named pipe, not a regular file" },
        { "Empty", [] (const juce::File& f) { f.create(); }, "it is not XML" },
        { "Truncated", writing (good.substr (0, good.size() / 2)), "is not a noise profile" },
        { "CutInsideAHexEscape", writing (good.substr (0, good.find ("note=\"") + 6) + "&#x"), "no XML escape" },
        { "Oversized", changed ("note=\"a test profile\"", "note=\"" + std::string (300000, 'x') + "\""), "is larger than" },
        { "LongNote", changed ("note=\"a test profile\"", "note=\"" + std::string (5000, 'x') + "\""), "has a note longer than 4096 bytes" },
        { "NotUtf8", changed ("a test profile", "a test \xff profile"), "is not UTF-8 text" },
        { "OverlongLessThan", changed ("a test profile", "\xc0\xbc?x?>"), "is not UTF-8 text" },
        { "AZeroByte", changed ("a test profile", std::string ("a\0b", 3)), "holds a zero byte" },
        { "UnknownEntity", changed ("a test profile", "&payload;"), "no XML escape" },
        { "Instruction", changed ("<NoiseProfileR", "<?x y?><NoiseProfileR"), "processing instruction" },
        { "DeepNesting", writing (good.substr (0, good.rfind ("</ZD9NoiseProfile>")) + nested (5000) + "</ZD9NoiseProfile>"), "nested too deep" },
        { "AState", writing (stateFixtures::document ("stateVersion=\"1\"", stateFixtures::record ("NoiseProfileL", 0.5f))), "its root is <Parameters>" },
        { "TheOldKeptProfile", writing ("<ZD9LearntProfile version=\"1\">" + stateFixtures::record ("NoiseProfileL", 0.5f) + "</ZD9LearntProfile>"),
          "its root is <ZD9LearntProfile>" },
        { "NewerVersion", changed ("formatVersion=\"1\"", "formatVersion=\"2\""), "was written by a newer ZD-9 (format version 2; this one reads 1)" },
        { "NoVersion", changed ("formatVersion=\"1\"", "format=\"1\""), "has no valid format version" },
        { "TextVersion", changed ("formatVersion=\"1\"", "formatVersion=\"1.5\""), "has no valid format version ('1.5')" },
        { "OtherFrameSize", changed ("frameSize=\"2048\"", "frameSize=\"4096\""), "frames of '4096' samples" },
        { "NoFrameSize", changed ("frameSize=\"2048\"", ""), "gives no frame size" },
        { "NaNRate", changed ("sampleRate=\"48000.0\" frameSize", "sampleRate=\"nan\" frameSize"), "no usable sample rate ('nan'" },
        { "HugeRate", changed ("sampleRate=\"48000.0\" frameSize", "sampleRate=\"1e300\" frameSize"), "no usable sample rate" },
        { "ChannelsOfAnotherRate", changed ("sampleRate=\"48000.0\" frameSize", "sampleRate=\"44100.0\" frameSize"), "another sample rate" },
        { "ThreeChannels", changed ("channels=\"2\"", "channels=\"3\""), "has '3' channels" },
        { "FewerRecordsThanChannels", [] (const juce::File& f)
          {
              // profile (1) has a single record, so a header that promises two channels leaves one
              // record short.
              auto t = text (profile (1));
              replaceFirst (t, "channels=\"1\"", "channels=\"2\"");
              writing (t) (f);
          }, "promises 2 channels and holds 1" },
        { "AnElementTooMany", changed ("</ZD9NoiseProfile>", "<Extra/></ZD9NoiseProfile>"), "holds <Extra> where nothing belongs" },
        { "ChannelsSwapped", changed ("<NoiseProfileL", "<NoiseProfileX"), "holds <NoiseProfileX> where <NoiseProfileL> belongs" },
        { "NaNInABin", writing (withLeftRecord (recordWith (nan, 7, false))), "damaged profile for the profile: invalid value in bin 7" },
        { "InfinityInABin", writing (withLeftRecord (recordWith (inf, 8, false))), "invalid value in bin 8" },
        { "NegativeBin", writing (withLeftRecord (recordWith (-1.0f, 9, false))), "invalid value in bin 9" },
        { "ABinPastAnyNoise", writing (withLeftRecord (recordWith (1.0e19f, 10, false))), "invalid value in bin 10" },
        { "NaNInTheMeasured", writing (withLeftRecord (recordWith (nan, 3, true))), "damaged measured profile for the profile: invalid value in bin 3" },
        { "HostileSizePrefix", changed ("profile=\"4100.", "profile=\"2000000000."), "byte size mismatch (2000000000 vs 4100)" },
        { "NotReady", changed ("ready=\"1\"", "ready=\"0\""), "holds no learnt profile for the left channel" },
        { "OtherBinCount", changed ("numBins=\"1025\"", "numBins=\"513\""), "bin count mismatch (513 vs 1025)" },
    };
}
} // namespace

// Each instance is named after its case's `name`.
INSTANTIATE_TEST_SUITE_P (Files, DamagedProfileFiles, ::testing::ValuesIn (damagedCases()),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// A profile learnt at 48 kHz and loaded at 44.1 kHz stands for the same frequencies, exactly as
// the same profile restored with a state would.
TEST (NoiseProfileFile, AProfileFromAnotherRateIsMappedByFrequency)
{
    auto at48k = profile (1);
    auto& values = at48k.channels[0].values;
    values.fill (1.0f);
    // With 2048-sample frames, bin 213 at 48 kHz is 213 × 48000 / 2048 ≈ 4992 Hz. At 44.1 kHz that
    // frequency falls at 4992 × 2048 / 44100 ≈ 231.8, which is bin 232.
    values[213] = 50.0f; // 5 kHz at 48 kHz; bin 232 at 44.1 kHz
    // The measured profile gets the same values, so the mapping of both profiles is checked.
    at48k.channels[0].measured = values;

    TemporaryFolder folder;
    juce::String error;
    ASSERT_TRUE (NoiseProfileFile::save (folder / "a.zd9noise", at48k, error)) << error;

    ProcessorHarness harness (1);
    harness.prepare (44100.0, 512);
    ASSERT_TRUE (harness->loadNoiseProfile (folder / "a.zd9noise", error)) << error;
    harness.runSame (std::vector<float> (512, 0.0f), 512);

    // The same values are restored through a state record at 44.1 kHz, and beginBlock lets the
    // engine take them over. The file path and the state path must give identical bins.
    SpectralEngine viaState;
    viaState.prepare (44100.0);
    viaState.restoreProfileXml (*NoiseProfileRecord::write ("NoiseProfileL", values, true, 48000.0, values));
    viaState.beginBlock();

    const auto& loaded = harness->getLeftEngine().getProfile();
    EXPECT_EQ (loaded, viaState.getProfile());
    EXPECT_EQ (*harness->getLeftEngine().getMeasuredProfile(), *viaState.getMeasuredProfile());
    // The peak is searched only in bins 100 to 599, which hold the 232 it must land on.
    EXPECT_EQ (std::max_element (loaded.begin() + 100, loaded.begin() + 600) - loaded.begin(), 232);
    EXPECT_EQ (harness->getNoiseProfile().sampleRate, 44100.0) << "saved again, it says the rate it stands for now";
}

// A mono profile serves both channels of a stereo instance; a stereo one serves a mono instance as
// the mean of its channels, bin by bin, the measured profile too.
TEST (NoiseProfileFile, MonoAndStereoProfilesMeetMonoAndStereoInstances)
{
    // Contents with every lifted bin set to one value and every measured bin set to another.
    const auto constant = [] (float lifted, float measured)
    {
        NoiseProfileRecord::Contents c;
        c.values.fill (lifted);
        c.measured.emplace();
        c.measured->fill (measured);
        c.ready = true;
        c.sampleRate = 48000.0;
        return c;
    };
    NoiseProfileFile::Profile mono { { constant (0.25f, 0.125f) }, 48000.0, {} };
    NoiseProfileFile::Profile stereo { { constant (0.25f, 0.125f), constant (0.75f, 0.625f) }, 48000.0, {} };

    struct Case
    {
        const char* name;
        const NoiseProfileFile::Profile* file;
        int instanceChannels;
        float left, right, leftMeasured, rightMeasured;
    };
    // "Stereo into mono" takes the bin-by-bin mean: (0.25 + 0.75) / 2 = 0.5 lifted and (0.125 +
    // 0.625) / 2 = 0.375 measured, both exact in float.
    const Case cases[] = {
        { "mono into stereo", &mono, 2, 0.25f, 0.25f, 0.125f, 0.125f },
        { "stereo into mono", &stereo, 1, 0.5f, 0.5f, 0.375f, 0.375f },
        { "stereo into stereo", &stereo, 2, 0.25f, 0.75f, 0.125f, 0.625f },
        { "mono into mono", &mono, 1, 0.25f, 0.25f, 0.125f, 0.125f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryFolder folder;
        juce::String error;
        ASSERT_TRUE (NoiseProfileFile::save (folder / "p.zd9noise", *c.file, error)) << error;

        ProcessorHarness harness (c.instanceChannels);
        harness.prepare (48000.0, 512);
        ASSERT_TRUE (harness->loadNoiseProfile (folder / "p.zd9noise", error)) << error;
        harness.runSame (std::vector<float> (512, 0.0f), 512);

        // Every bin holds the same value, so bin 500 stands for all of them.
        EXPECT_EQ (harness->getLeftEngine().getProfile()[500], c.left);
        EXPECT_EQ ((*harness->getLeftEngine().getMeasuredProfile())[500], c.leftMeasured);
        // A mono instance has only its left engine checked.
        if (c.instanceChannels == 2)
        {
            EXPECT_EQ (harness->getRightEngine().getProfile()[500], c.right);
            EXPECT_EQ ((*harness->getRightEngine().getMeasuredProfile())[500], c.rightMeasured);
        }
        EXPECT_EQ ((int) harness->getNoiseProfile().channels.size(), c.instanceChannels) << "saved again: one channel per channel";
    }

    // Without a measured profile in both channels the mean has none: the lifted one serves both modes.
    auto partly = stereo;
    partly.channels[1].measured.reset();
    // The right channel has no measured profile, so the one-channel mean has none either.
    EXPECT_FALSE (NoiseProfileFile::forChannels (partly, 1).front().measured.has_value());
}

// While audio runs, a load is taken over at the start of the next block, as a restored state is:
// it ends a learn pass in progress, drops a learn request not yet served, and marks the project
// as changed.
TEST (NoiseProfileFile, ALoadWhilePlayingWinsOverALearnPassAndMarksTheProjectChanged)
{
    ProcessorHarness harness;
    harness.prepare (48000.0, 512);
    harness.set ("isLearning", 1.0f);
    // Three seconds is less than a learn pass needs, so the pass is still running when the profile
    // arrives.
    harness.runSame (signals::whiteNoise (48000 * 3, 0.3f, 1), 512);
    ASSERT_TRUE (harness->getLeftEngine().learning.load());

    ProjectChanges changes (*harness);
    harness->useNoiseProfile (profile (2));
    // The change notice comes at once, without waiting for a block.
    EXPECT_EQ (changes.count, 1);
    // The instance reports the new profile straight away, even though its engines still run the
    // pass until the next block.
    EXPECT_TRUE (harness->hasNoiseProfile()) << "saving may follow at once, before the next block";
    EXPECT_TRUE (sameBits (harness->getNoiseProfile().channels[1], channel (12)));

    harness.runSame (signals::whiteNoise (48000 * 7, 0.3f, 2), 512);
    EXPECT_FALSE (harness->getLeftEngine().learning.load());
    // Taking the profile over also turns the learn switch parameter back to 0.
    EXPECT_EQ (harness.get ("isLearning"), 0.0f);
    EXPECT_TRUE (sameBits (held (harness->getLeftEngine()), channel (11)));
    EXPECT_TRUE (sameBits (held (harness->getRightEngine()), channel (12)));

    // A request raised but not yet served when the profile arrives is dropped with it.
    harness->requestLearning();
    harness->useNoiseProfile (profile (2, 48000.0, "second"));
    harness.runSame (signals::whiteNoise (48000, 0.3f, 3), 512);
    EXPECT_FALSE (harness->getLeftEngine().learning.load());
    EXPECT_EQ (harness->getNoiseProfile().note, "second");
}

// The profile changes between two frames, as at the end of a learn pass: the output moves from one
// reduction to the other without a step larger than either makes on its own.
TEST (NoiseProfileFile, ALoadWhilePlayingAddsNoClick)
{
    constexpr double rate = 48000.0;
    constexpr int block = 480;
    const auto n = (int) (3.0 * rate);
    auto input = signals::whiteNoise (n, 0.01f, 9);
    const auto tone = signals::sine (n, 440.0, rate, 0.3f);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] += tone[i];

    // Two profiles far apart: the noise as it is, and one sixteen times as loud.
    auto quiet = profile (1), loud = profile (1);
    for (size_t k = 0; k < quiet.channels[0].values.size(); ++k)
    {
        // Lifted and measured values are set alike, so both modes reduce against the same profile.
        quiet.channels[0].values[k] = quiet.channels[0].measured.value()[k] = 0.01f * 45.0f;
        loud.channels[0].values[k] = loud.channels[0].measured.value()[k] = 16.0f * 0.01f * 45.0f;
    }

    const auto render = [&] (int mode) // 0 quiet, 1 loud, 2 quiet then loud from the middle
    {
        ProcessorHarness harness (1);
        harness.set ("nrEnabled", 1.0f);
        harness.prepare (rate, block);
        harness->useNoiseProfile (mode == 1 ? loud : quiet);
        juce::AudioBuffer<float> buffer (1, block);
        std::vector<float> out;
        for (int start = 0; start + block <= n; start += block)
        {
            // The middle of the input rounded down to a block start: 144000 / 2 / 480 × 480 =
            // 72000, so the load lands between two blocks.
            if (mode == 2 && start == n / 2 / block * block)
                harness->useNoiseProfile (loud);
            buffer.copyFrom (0, 0, input.data() + start, block);
            harness.processBlock (buffer);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
        return out;
    };
    const auto largestStep = [] (const std::vector<float>& x, size_t from)
    {
        float largest = 0.0f;
        for (auto i = from + 1; i < x.size(); ++i)
            largest = std::max (largest, std::abs (x[i] - x[i - 1]));
        return largest;
    };

    // The first second is skipped so that start-up transients are not counted.
    const auto settled = (size_t) rate;
    const auto quietStep = largestStep (render (0), settled), loudStep = largestStep (render (1), settled);
    const auto switched = largestStep (render (2), settled);
    std::cout << "largest sample step: quiet profile " << quietStep << ", loud " << loudStep << ", loaded in between " << switched << std::endl;
    // A load in the middle may step at most 10% beyond the larger of the two steady renders.
    EXPECT_LE (switched, 1.1f * std::max (quietStep, loudStep));
}
