// zd9-render as users run it: files in and out, the report, and one clear line for bad input.
#include "support/AudioFileBytes.h"
#include "support/RenderCommand.h"
#include "support/Signals.h"
#include "plugin/NoiseProfileFile.h"
#include "tools/render/files/FilePaths.h"
#include "tools/render/formats/AudioFileIO.h"
#include "tools/render/report/RunReport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <filesystem>

#include <cmath>
#include <cstring>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace
{
using namespace renderCommand;

// Each test works in a fresh temporary folder that TearDown deletes with everything in it. The
// folder holds one 3 s, 48 kHz, 24-bit stereo noise file.
class RenderCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("zd9-render-cli");
        folder.createDirectory();
        // 3 s at 48 kHz is 144000 samples. This is the count the truncated-file case expects its
        // header to promise.
        const auto n = 48000 * 3;
        noisy = folder.getChildFile ("noisy.wav");
        // Different seeds for the two channels, so left and right are not copies of each other.
        writeAudio (noisy, { signals::whiteNoise (n, 0.05f, 1), signals::whiteNoise (n, 0.05f, 2) }, 48000.0, 24);
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Nothing but the named files may be left in the folder (no partial outputs).
    juce::StringArray filesInFolder() const
    {
        // Lists files and folders at every depth without following links, and sorts the names. Two
        // listings then compare equal whatever order the file system returns.
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
            names.add (f.getRelativePathFrom (folder));
        names.sort (false);
        return names;
    }

    juce::File folder, noisy;
};
} // namespace

TEST_F (RenderCommand, KeepsFormatRateChannelsDepthAndLength)
{
    struct Case { const char* name; int channels; double rate; int bits; };
    // Each case pairs a format, chosen by extension, with a channel count, rate and depth. The
    // input is one second long: c.rate samples per channel.
    for (const auto& c : { Case { "a.wav", 2, 48000.0, 24 }, Case { "b.flac", 1, 44100.0, 16 }, Case { "c.aiff", 2, 22050.0, 16 },
                           Case { "d.wav", 1, 96000.0, 32 } })
    {
        const auto in = folder.getChildFile (juce::String ("in-") + c.name);
        const auto out = folder.getChildFile (juce::String ("out-") + c.name);
        std::vector<std::vector<float>> channels;
        for (int ch = 0; ch < c.channels; ++ch)
            channels.push_back (signals::whiteNoise ((int) c.rate, 0.1f, ch));
        writeAudio (in, channels, c.rate, c.bits);

        // A -3 dB output gain changes every sample, so the format is kept through real processing
        // and not by copying the file.
        const auto run = runRender ({ in.getFullPathName(), "-o", out.getFullPathName(), "--quiet", "--set", "outputGain=-3" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto before = infoOf (in), after = infoOf (out);
        EXPECT_EQ (after.rate, before.rate) << c.name;
        EXPECT_EQ (after.channels, before.channels) << c.name;
        EXPECT_EQ (after.bits, before.bits) << c.name;
        EXPECT_EQ (after.length, before.length) << c.name;
    }
}

TEST_F (RenderCommand, LearnsAndReportsWhatItRemovedAsJson)
{
    const auto out = folder.getChildFile ("clean.wav");
    // Learns the noise from 0 to 2 s. With --json the whole output is one JSON document with a
    // "files" array.
    const auto run = runRender ({ noisy.getFullPathName(), "-o", out.getFullPathName(), "--learn", "0:2", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto report = juce::JSON::parse (run.output);
    const auto& file = report["files"][0];
    EXPECT_TRUE ((bool) file["ok"]);
    EXPECT_NEAR ((double) file["duration_seconds"], 3.0, 1.0e-6);
    // Above 1 means the file rendered faster than its own length.
    EXPECT_GT ((double) file["realtime_factor"], 1.0);
    EXPECT_LT ((double) file["noise_level_dbfs"], -20.0);
    EXPECT_GT ((double) file["noise_reduction_db"], 1.0);
}

// --learn auto names what it learnt from, in the text report and in JSON, and says when it found
// no pause: here a recording of noise alone, and a noise that swells and fades and never rests.
TEST_F (RenderCommand, LearnAutoNamesTheStretchesAndSaysWhenThereIsNoPause)
{
    // A 2 Hz swell between 0.2 and 1.8 times the noise, over 6 s. It never settles long enough to
    // count as a pause.
    const auto rate = 48000.0;
    const auto length = (int) (6.0 * rate);
    auto swelling = signals::whiteNoise (length, 0.05f, 4);
    for (int i = 0; i < length; ++i)
        swelling[(size_t) i] *= (float) (1.0 + 0.8 * std::sin (juce::MathConstants<double>::twoPi * 2.0 * i / rate));
    const auto noRest = folder.getChildFile ("swelling.wav");
    writeAudio (noRest, { swelling }, rate, 24);

    struct Case { juce::File input; bool fallback; const char* says; };
    // The fixture's steady noise is found as one stretch of noise alone. The swelling file falls
    // back to its quietest parts.
    for (const auto& c : { Case { noisy, false, "1 stretch of noise alone in the input" }, Case { noRest, true, "no pause found" } })
    {
        SCOPED_TRACE (c.input.getFileName());
        const auto out = folder.getChildFile ("clean.wav");
        const auto text = runRender ({ c.input.getFullPathName(), "-o", out.getFullPathName(), "--learn", "auto" });
        ASSERT_EQ (text.exitCode, 0) << text.output;
        EXPECT_TRUE (text.output.contains (c.says)) << text.output;

        // Same input and output as the text run: the JSON run renders again over the same output
        // file.
        const auto json = runRender ({ c.input.getFullPathName(), "-o", out.getFullPathName(), "--learn", "auto", "--json" });
        ASSERT_EQ (json.exitCode, 0) << json.output;
        const auto file = juce::JSON::parse (json.output)["files"][0];
        EXPECT_EQ ((bool) file["learnt_from_quietest"], c.fallback);
        const auto* ranges = file["learnt_ranges"].getArray();
        ASSERT_NE (ranges, nullptr);
        ASSERT_FALSE (ranges->isEmpty());
        // The learnt ranges must come in order without overlapping, and each must have positive
        // length. Their total must equal learnt_seconds, and the last must end within the file.
        double total = 0.0, previousEnd = 0.0;
        for (const auto& range : *ranges)
        {
            EXPECT_GE ((double) range[0], previousEnd);
            EXPECT_GT ((double) range[1], (double) range[0]);
            total += (double) range[1] - (double) range[0];
            previousEnd = range[1];
        }
        EXPECT_LE (previousEnd, (double) file["duration_seconds"]);
        EXPECT_NEAR ((double) file["learnt_seconds"], total, 1.0e-9);
        EXPECT_TRUE (file["noise_level_dbfs"].isDouble());
    }
}

TEST_F (RenderCommand, FullBandIsListedAndSetLikeAnyParameter)
{
    const auto list = runRender ({ "--list-parameters" });
    ASSERT_EQ (list.exitCode, 0);
    EXPECT_TRUE (list.output.contains ("fullBand")) << list.output;

    // The two renders are compared byte for byte.
    juce::MemoryBlock rendered[2];
    for (const bool fullBand : { false, true })
    {
        const auto out = folder.getChildFile (fullBand ? "full.wav" : "designed.wav");
        const auto run = runRender ({ noisy.getFullPathName(), "-o", out.getFullPathName(), "--learn", "0:2", "--quiet",
                                      "--set", fullBand ? "fullBand=on" : "fullBand=0" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        out.loadFileAsData (rendered[fullBand ? 1 : 0]);
    }
    EXPECT_NE (rendered[0], rendered[1]) << "the lowest bins are reduced too";
}

// --learn none with Track Noise cleans with nothing learnt: the last second comes out quieter
// than it went in. A state that leaves Track Noise off is refused when it is read. --learn auto
// works with tracking on as well.
TEST_F (RenderCommand, LearnNoneCleansWithTrackNoiseAlone)
{
    const auto out = folder.getChildFile ("tracked.wav");
    const auto run = runRender ({ noisy.getFullPathName(), "-o", out.getFullPathName(), "--learn", "none", "--set", "trackNoise=1", "--quiet" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto automatic = runRender ({ noisy.getFullPathName(), "-o", folder.getChildFile ("auto.wav").getFullPathName(), "--learn", "auto",
                                        "--set", "trackNoise=1", "--quiet" });
    EXPECT_EQ (automatic.exitCode, 0) << automatic.output;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Reads only channel 0's last 48000 samples. Half the RMS is about 6 dB less.
    const auto lastSecondRms = [&formats] (const juce::File& file)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        juce::AudioBuffer<float> audio (1, 48000);
        reader->read (&audio, 0, 48000, reader->lengthInSamples - 48000, true, false);
        return audio.getRMSLevel (0, 0, 48000);
    };
    EXPECT_LT (lastSecondRms (out), 0.5f * lastSecondRms (noisy)) << "at least 6 dB less noise";

    // Saved from a learn run that never sets trackNoise. The run that reads it with --learn none
    // must be refused, and no output written.
    const auto state = folder.getChildFile ("untracked.vst3state");
    ASSERT_EQ (runRender ({ noisy.getFullPathName(), "-o", folder.getChildFile ("learnt.wav").getFullPathName(), "--learn", "0:2",
                            "--save-state", state.getFullPathName(), "--quiet" }).exitCode, 0);
    const auto refused = runRender ({ noisy.getFullPathName(), "-o", folder.getChildFile ("x.wav").getFullPathName(), "--learn", "none",
                                      "--state", state.getFullPathName() });
    EXPECT_NE (refused.exitCode, 0);
    EXPECT_TRUE (refused.output.contains ("the state has it off")) << refused.output;
    EXPECT_FALSE (folder.getChildFile ("x.wav").exists());
}

// A profile saved after learning cleans as the state that learnt it does, bit for bit, carries a
// note of what it was learnt from, and is taken from a manifest's profile column too.
TEST_F (RenderCommand, AProfileSavedAfterLearningCleansLikeTheStateThatLearntIt)
{
    const auto state = folder.getChildFile ("learnt.zd9state"), profile = folder.getChildFile ("room.zd9noise");
    const auto learnt = runRender ({ noisy.getFullPathName(), "-o", folder.getChildFile ("learnt.wav").getFullPathName(), "--learn", "0:2",
                                     "--save-state", state.getFullPathName(), "--save-profile", profile.getFullPathName(), "--json" });
    ASSERT_EQ (learnt.exitCode, 0) << learnt.output;
    // The report names the saved profile by its full path.
    EXPECT_EQ (juce::JSON::parse (learnt.output)["files"][0]["profile_file"].toString(), profile.getFullPathName());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (profile.loadFileAsData (bytes));
    juce::String problem;
    const auto saved = NoiseProfileFile::parse (bytes.getData(), bytes.getSize(), problem);
    ASSERT_TRUE (saved) << problem;
    EXPECT_EQ (saved->channels.size(), 2u);
    EXPECT_EQ (saved->sampleRate, 48000.0);
    // The note says how it was learnt, by which program, from which range and from which input.
    EXPECT_TRUE (saved->note.startsWith ("Learnt ")) << saved->note;
    EXPECT_TRUE (saved->note.contains ("zd9-render") && saved->note.contains ("0-2 s of the input") && saved->note.contains ("noisy.wav"))
        << saved->note;

    const auto fromState = folder.getChildFile ("from-state.wav"), fromProfile = folder.getChildFile ("from-profile.wav");
    // The same input is cleaned once from the saved state and once from the saved profile. The two
    // outputs must match byte for byte.
    ASSERT_EQ (runRender ({ noisy.getFullPathName(), "-o", fromState.getFullPathName(), "--state", state.getFullPathName(), "--quiet" }).exitCode, 0);
    const auto withProfile = runRender ({ noisy.getFullPathName(), "-o", fromProfile.getFullPathName(), "--profile", profile.getFullPathName(), "--json" });
    ASSERT_EQ (withProfile.exitCode, 0) << withProfile.output;
    EXPECT_EQ (juce::JSON::parse (withProfile.output)["files"][0]["learnt_from"].toString(), "the noise profile 'room.zd9noise'");
    juce::MemoryBlock a, b;
    fromState.loadFileAsData (a);
    fromProfile.loadFileAsData (b);
    EXPECT_TRUE (a == b) << "the same profile cleans the same, bit for bit";

    // Saved again from the profile given, the note it came with stays.
    const auto copy = folder.getChildFile ("copy.zd9noise");
    // Saving a profile that was given, not learnt, writes the same text. The note is not replaced.
    ASSERT_EQ (runRender ({ noisy.getFullPathName(), "-o", folder.getChildFile ("c.wav").getFullPathName(), "--profile", profile.getFullPathName(),
                            "--save-profile", copy.getFullPathName(), "--quiet" }).exitCode, 0);
    EXPECT_EQ (copy.loadFileAsString(), profile.loadFileAsString());

    // A manifest row's profile takes the place of the command line's learn range.
    const auto manifest = folder.getChildFile ("m.csv");
    // The row gives a profile while the command line says --learn 1:2. The output matches the
    // profile render byte for byte, so the row's profile wins.
    manifest.replaceWithText ("input,output,profile\nnoisy.wav,from-manifest.wav,room.zd9noise\n");
    const auto rows = runRender ({ "--manifest", manifest.getFullPathName(), "--learn", "1:2", "--quiet" });
    ASSERT_EQ (rows.exitCode, 0) << rows.output;
    juce::MemoryBlock c;
    folder.getChildFile ("from-manifest.wav").loadFileAsData (c);
    EXPECT_TRUE (c == b);

    manifest.replaceWithText ("input,output,learn,profile\nnoisy.wav,x.wav,0:1,room.zd9noise\n");
    const auto both = runRender ({ "--manifest", manifest.getFullPathName() });
    EXPECT_EQ (both.exitCode, 2);
    EXPECT_TRUE (both.output.contains ("line 2: learn learns a noise profile and profile gives one")) << both.output;

    // A state without a learnt profile has none to save, and says so.
    const auto bare = folder.getChildFile ("bare.zd9state");
    // Saved from a run that learnt nothing, so the state holds no profile.
    ASSERT_EQ (runRender ({ noisy.getFullPathName(), "-o", folder.getChildFile ("d.wav").getFullPathName(), "--save-state", bare.getFullPathName(),
                            "--quiet" }).exitCode, 0);
    const auto none = runRender ({ noisy.getFullPathName(), "-o", folder.getChildFile ("e.wav").getFullPathName(), "--state", bare.getFullPathName(),
                                   "--save-profile", folder.getChildFile ("none.zd9noise").getFullPathName() });
    // Exit 1, and neither the output nor the profile file is created.
    EXPECT_EQ (none.exitCode, 1);
    EXPECT_TRUE (none.output.contains ("the state holds no learnt profile")) << none.output;
    EXPECT_FALSE (folder.getChildFile ("none.zd9noise").exists());
    EXPECT_FALSE (folder.getChildFile ("e.wav").exists());
}

TEST_F (RenderCommand, SeveralInputsGoToAFolderInParallel)
{
    const auto second = folder.getChildFile ("second.wav");
    noisy.copyFileTo (second);
    const auto outFolder = folder.getChildFile ("cleaned");
    // With several inputs, -o names a folder. Each output keeps its input's file name; -j 2
    // renders them in parallel.
    const auto run = runRender ({ noisy.getFullPathName(), second.getFullPathName(), "-o", outFolder.getFullPathName(), "-j", "2", "--quiet" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (outFolder.getChildFile ("noisy.wav").existsAsFile());
    EXPECT_TRUE (outFolder.getChildFile ("second.wav").existsAsFile());
}

// Bad input: one clear line, a non-zero exit, and no output file under the final name.
TEST_F (RenderCommand, BadInputGivesOneClearLineAndLeavesNoOutput)
{
    const auto silent = folder.getChildFile ("silent.wav");
    writeAudio (silent, { std::vector<float> (48000, 0.0f) }, 48000.0, 16);
    const auto sixChannels = folder.getChildFile ("six.wav");
    // Six channels of a constant, to exceed the mono or stereo limit.
    writeAudio (sixChannels, std::vector<std::vector<float>> (6, std::vector<float> (4800, 0.1f)), 48000.0, 16);
    const auto notAudio = folder.getChildFile ("notes.mp3");
    notAudio.replaceWithText ("not audio");
    const auto garbageState = folder.getChildFile ("garbage.zd9state");
    garbageState.replaceWithText ("not a state");
    const auto hugeState = folder.getChildFile ("huge.zd9state");
    hugeState.create();
    // 64 << 20 is 67108864 bytes, a file too large to read as a state or profile. It is made by
    // resizing, without writing its contents.
    std::filesystem::resize_file (hugeState.getFullPathName().toStdString(), 64 << 20); // sparse: nothing is written
    const auto truncated = folder.getChildFile ("truncated.wav");
    {
        juce::MemoryBlock bytes;
        noisy.loadFileAsData (bytes);
        // Keeps the first third of the bytes. The header still promises 144000 samples, more than
        // the data holds.
        truncated.replaceWithData (bytes.getData(), bytes.getSize() / 3);
    }
    // Writes hand-built file bytes into the folder and returns the path, for the malformed-header
    // cases.
    const auto writeBytes = [this] (const char* name, const audiobytes::Bytes& bytes)
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.data(), bytes.size());
        return file.getFullPathName();
    };
    // A second of 8-bit mono whose ds64 chunk claims 2^64 - 256 bytes of it.
    const auto hugeRf64 = writeBytes ("huge.wav", audiobytes::rf64 ({ 1, 1, 44100, 1, 8 }, audiobytes::Bytes (44100, 0x80), 0xFFFFFFFFFFFFFF00ull));
    // Two data chunks, both before the format chunk.
    const auto twoData = writeBytes ("two-data.wav", audiobytes::riff ({ audiobytes::chunk ("data", audiobytes::Bytes (9600)),
                                                                         audiobytes::chunk ("data", audiobytes::Bytes (9600, 0x10)),
                                                                         audiobytes::chunk ("fmt ", audiobytes::fmtBody ({ 1, 1, 48000, 2, 16 })) }));

    const auto out = folder.getChildFile ("out.wav").getFullPathName();
    const auto in = noisy.getFullPathName();

    struct Case { juce::StringArray args; const char* message; };
    // Each case must exit non-zero with a line containing its fragment and leave the folder as it
    // was. The learn ranges test large second counts: at 48 kHz, 97392 s is 4674816000 samples,
    // over 2^32. 38500 s is 1848000000, under 2^31, and 44750 s is 2148000000, just over it. 1e300
    // s is beyond any integer sample count. With trackNoise set to 1 and then 0, the later --set
    // decides.
    const Case cases[] = {
        { { folder.getChildFile ("missing.wav").getFullPathName(), "-o", out }, "missing.wav' does not exist" },
        { { notAudio.getFullPathName(), "-o", out }, "is not a WAV, AIFF or FLAC file" },
        { { sixChannels.getFullPathName(), "-o", out }, "only mono and stereo" },
        { { in, "-o", out, "--learn", "2:9" }, "lies outside the input" },
        { { in, "-o", out, "--learn", "2:1" }, "START < END" },
        { { in, "-o", out, "--learn", "automatic" }, "START < END, auto or none" },
        { { in, "-o", out, "--learn", "none" }, "add --set trackNoise=1" },
        { { in, "-o", out, "--learn", "none", "--set", "trackNoise=1", "--set", "trackNoise=0" }, "add --set trackNoise=1" },
        { { in, "-o", out, "--learn", "none", "--noise", in }, "give one" },
        { { in, "-o", out, "--learn", "auto", "--noise", in }, "give one" },
        { { silent.getFullPathName(), "-o", out, "--learn", "auto" }, "is silent" },
        { { in, "-o", out, "--noise", silent.getFullPathName() }, "never rises above the learn gate" },
        { { in, "-o", out, "--set", "loudness=3" }, "unknown parameter 'loudness'" },
        { { in, "-o", out, "--set", "outputGain=30" }, "is outside -24..24" },
        { { in, "-o", out, "--set", "isLearning=on" }, "learns with --learn START:END, --learn auto or --noise FILE" },
        { { in, "-o", out, "--set", "outputGain=loud" }, "is not a number" },
        { { in, "-o", folder.getChildFile ("no/such/folder/out.wav").getFullPathName() }, "cannot write" },
        { { in, "-o", out, "--state", garbageState.getFullPathName() }, "is not usable" },
        { { in, "-o", out, "--block", "0" }, "--block needs" },
        { { in, "-o", in }, "would replace the input" },
        { { truncated.getFullPathName(), "-o", out }, "is truncated: its header promises 144000 samples (3.00 s)" },
        { { hugeRf64, "-o", out }, "huge.wav' is truncated: its header promises 18446744073709551360 samples" },
        { { twoData, "-o", out }, "two-data.wav' has two 'data' chunks" },
        { { in, "-o", out, "--learn", "0:97392" }, "lies outside the input" },
        { { in, "-o", out, "--learn", "38500:44750" }, "lies outside the input" },
        { { in, "-o", out, "--learn", "1e300:1e301" }, "lies outside the input" },
        { { in, "-o", out, "--state", "/dev/zero" }, "is a device, not a regular file" },
        { { in, "-o", out, "--state", hugeState.getFullPathName() }, "larger than" },
        { { in, "-o", out, "--profile", garbageState.getFullPathName() }, "the noise profile '" },
        { { in, "-o", out, "--profile", garbageState.getFullPathName() }, "garbage.zd9state' is not a noise profile (it is not XML)" },
        { { in, "-o", out, "--profile", folder.getChildFile ("none.zd9noise").getFullPathName() }, "none.zd9noise' does not exist" },
        { { in, "-o", out, "--profile", "/dev/zero" }, "is a device, not a regular file" },
        { { in, "-o", out, "--profile", hugeState.getFullPathName() }, "is larger than" },
        { { in, "-o", out, "--profile", in, "--learn", "0:1" }, "--learn learns a noise profile and --profile gives one: give one of them" },
        { { in, "-o", out, "--profile", in, "--noise", in }, "--noise learns a noise profile and --profile gives one" },
        { { in, "-o", out, "--profile", in, "--learn", "none", "--set", "trackNoise=1" }, "--learn none cleans without a profile" },
        { { in, "-o", out, "--save-profile", folder.getChildFile ("p.zd9noise").getFullPathName() },
          "add --noise, --learn, --profile or --state" },
        { { in, "-o", out, "--learn", "0:1", "--save-state", folder.getChildFile ("s").getFullPathName(), "--save-profile",
            folder.getChildFile ("s").getFullPathName() }, "name the same file" },
        { { in, in, "-o", folder.getChildFile ("several").getFullPathName(), "--learn", "0:1", "--save-profile",
            folder.getChildFile ("p.zd9noise").getFullPathName() }, "--save-profile with --learn learns one profile per input" },
    };

    // Taken once before the cases. No failing run may add, remove or leave behind any file or
    // folder, partial outputs included.
    const auto before = filesInFolder();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = runRender (c.args);
        EXPECT_NE (run.exitCode, 0) << c.args.joinIntoString (" ");
        EXPECT_TRUE (run.output.contains (c.message)) << c.args.joinIntoString (" ") << "\n" << run.output;
        EXPECT_EQ (filesInFolder(), before) << c.args.joinIntoString (" ");
    }
}

// Every planned output is checked before anything renders: none may be a file that is read, and
// no two inputs may share one. Such a run, like a learn range outside the input, is a usage error.
TEST_F (RenderCommand, NeverWritesOverAFileItReadsOrOverAnotherResult)
{
    // Folder c holds two copies of the input, and a link points at it. Folders a and b hold inputs
    // with the same name, side1.wav, so outputs to one folder collide.
    const auto c = folder.getChildFile ("c");
    c.createDirectory();
    const auto p = c.getChildFile ("p.wav"), q = c.getChildFile ("q.wav");
    noisy.copyFileTo (p);
    noisy.copyFileTo (q);
    const auto a = folder.getChildFile ("a"), b = folder.getChildFile ("b");
    a.createDirectory();
    b.createDirectory();
    noisy.copyFileTo (a.getChildFile ("side1.wav"));
    noisy.copyFileTo (b.getChildFile ("side1.wav"));
    const auto link = folder.getChildFile ("link");
    // The second argument lets the link replace anything already at that path.
    ASSERT_TRUE (c.createSymbolicLink (link, true));

    struct Case { juce::StringArray args; const char* message; };
    // Outputs reached through the link count as the file itself. Inputs sent to their own folder
    // replace themselves. Files a run saves besides its output, state and profile, are checked the
    // same way.
    const Case cases[] = {
        { { p.getFullPathName(), q.getFullPathName(), "-o", c.getFullPathName() }, "would replace the input" },
        { { p.getFullPathName(), "-o", link.getChildFile ("p.wav").getFullPathName() }, "would replace the input" },
        { { p.getFullPathName(), "-o", c.getChildFile ("n.wav").getFullPathName(), "--noise", c.getChildFile ("n.wav").getFullPathName() },
          "would replace the noise file" },
        { { a.getChildFile ("side1.wav").getFullPathName(), b.getChildFile ("side1.wav").getFullPathName(), "-o",
            folder.getChildFile ("out").getFullPathName() }, "would both be written to" },
        { { p.getFullPathName(), "-o", folder.getChildFile ("x.wav").getFullPathName(), "--learn", "0:97392" }, "lies outside the input" },
        { { p.getFullPathName(), "-o", c.getChildFile ("n.wav").getFullPathName(), "--profile", c.getChildFile ("n.wav").getFullPathName() },
          "would replace the noise profile" },
        // What a run saves besides its output is checked as well.
        { { p.getFullPathName(), "-o", folder.getChildFile ("x.wav").getFullPathName(), "--learn", "0:1", "--save-state", p.getFullPathName() },
          "the state saved to '" },
        { { p.getFullPathName(), "-o", folder.getChildFile ("x.wav").getFullPathName(), "--learn", "0:1", "--save-profile",
            link.getChildFile ("p.wav").getFullPathName() }, "' would replace the input '" },
        { { p.getFullPathName(), "-o", folder.getChildFile ("x.wav").getFullPathName(), "--learn", "0:1", "--save-profile",
            folder.getChildFile ("x.wav").getFullPathName() }, "are one file" },
    };

    // The inputs are copies of the fixture's file. After every case, each must still hold these
    // bytes.
    juce::MemoryBlock original;
    noisy.loadFileAsData (original);
    const auto before = filesInFolder();
    for (const auto& cs : cases)
    {
        SCOPED_TRACE (cs.args.joinIntoString (" "));
        const auto run = runRender (cs.args);
        // All these are usage errors, found before anything renders: exit 2.
        EXPECT_EQ (run.exitCode, 2) << run.output;
        EXPECT_TRUE (run.output.contains (cs.message)) << run.output;
        EXPECT_EQ (filesInFolder(), before);
        for (const auto& file : { p, q })
        {
            juce::MemoryBlock now;
            file.loadFileAsData (now);
            EXPECT_EQ (now, original) << file.getFullPathName();
        }
    }
}

// Floating-point input over full scale stays floating point where the output format has it (WAV,
// and AIFF as AIFF-C), whatever its own depth; FLAC has only integers, and the report says what
// was clipped.
TEST_F (RenderCommand, FloatInputKeepsItsHeadroomOrSaysWhatWasClipped)
{
    // A second of noise peaking near +12 dBFS, as big-endian 32- and 64-bit floats.
    const auto noise = signals::whiteNoise (48000, 4.0f, 7);
    // The noise as big-endian IEEE floats, one 4-byte and one 8-byte stream. memcpy takes each
    // value's bit pattern without conversion.
    audiobytes::Bytes fl32, fl64;
    for (const auto x : noise)
    {
        std::uint32_t single;
        std::memcpy (&single, &x, 4);
        audiobytes::be (fl32, single, 4);
        const auto wide = (double) x;
        std::uint64_t twice;
        std::memcpy (&twice, &wide, 8);
        audiobytes::be (fl64, twice, 8);
    }
    const auto in32 = folder.getChildFile ("loud32.aiff"), in64 = folder.getChildFile ("loud64.aif");
    const auto bytes32 = audiobytes::aiff (1, 48000, 32, 48000, fl32, "fl32"), bytes64 = audiobytes::aiff (1, 48000, 64, 48000, fl64, "fl64");
    in32.replaceWithData (bytes32.data(), bytes32.size());
    in64.replaceWithData (bytes64.data(), bytes64.size());

    // Each float input goes to AIFF and to WAV. Every result must be 32-bit float, warn of
    // nothing, and still peak above 2.0, about +6 dBFS.
    for (const auto& in : { in32, in64 })
        for (const char* extension : { ".aiff", ".wav" })
        {
            const auto out = folder.getChildFile ("out-" + in.getFileNameWithoutExtension() + extension);
            const auto run = runRender ({ in.getFullPathName(), "-o", out.getFullPathName() });
            ASSERT_EQ (run.exitCode, 0) << run.output;
            EXPECT_FALSE (run.output.contains ("warning")) << run.output;
            juce::String error;
            const auto written = AudioFileIO::read (out, error);
            ASSERT_TRUE (written.has_value()) << error;
            EXPECT_TRUE (written->floatingPoint) << out.getFileName();
            EXPECT_EQ (written->bitsPerSample, 32) << out.getFileName();
            EXPECT_GT (written->samples.getMagnitude (0, written->samples.getNumSamples()), 2.0f) << out.getFileName();
        }

    // FLAC has no floating point. The same input clips, and the run still succeeds but prints a
    // warning naming the output, the clip count and the format's limit.
    const auto flac = folder.getChildFile ("out.flac");
    const auto run = runRender ({ in32.getFullPathName(), "-o", flac.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("warning: '" + flac.getFullPathName() + "': ")) << run.output;
    EXPECT_TRUE (run.output.contains (" samples were clipped at full scale: the audio peaks at +1")) << run.output;
    EXPECT_TRUE (run.output.contains ("24-bit FLAC holds no more than 0 dBFS")) << run.output;
}

// A write that fails names the output and the system's reason, and leaves nothing behind. A file
// size limit makes the write fail at the same place on every machine (the signal it would raise is
// ignored, so the write returns EFBIG instead).
TEST_F (RenderCommand, AFailedWriteNamesTheOutputAndTheReason)
{
    const auto out = folder.getChildFile ("out.wav");
    const auto report = folder.getChildFile ("report.jsonl");
    // The shell caps file size at 64 blocks and ignores SIGXFSZ before the render starts. The
    // output, near 864000 bytes for 3 s of 24-bit stereo, always passes the cap, and the failing
    // write returns an error instead of killing the process.
    const auto run = runRenderAfter ("ulimit -f 64; trap '' XFSZ",
                                     { noisy.getFullPathName(), "-o", out.getFullPathName(), "--report", report.getFullPathName() });
    // A failed write is a render failure, exit 1, not a usage error.
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("cannot write '" + out.getFullPathName() + "': writing failed: File too large")) << run.output;
    EXPECT_FALSE (out.exists());
    // Only the input and the report remain, so no temporary or partial output is left.
    EXPECT_EQ (filesInFolder(), juce::StringArray ({ "noisy.wav", "report.jsonl" }));
    // The report holds one record, parsed as a whole; it records the failure and the system's
    // reason.
    const auto record = juce::JSON::parse (report.loadFileAsString());
    EXPECT_EQ (record["status"].toString(), "failed") << report.loadFileAsString();
    EXPECT_TRUE (record["error"].toString().contains ("File too large")) << report.loadFileAsString();
}
// A report cut short inside its last line (a disk that filled up, an edit by hand): the next run's
// record starts a line of its own, so a run after that finds the file done.
TEST_F (RenderCommand, ARunAfterAReportWasCutShortIsFoundDone)
{
    const auto report = folder.getChildFile ("run.jsonl");
    // A record cut off mid-field, with no line end after it.
    report.replaceWithText ("{\"input\": \"/in/b\", \"outp");
    const juce::StringArray args { noisy.getFullPathName(), "-o", folder.getChildFile ("out.wav").getFullPathName(), "--report",
                                   report.getFullPathName(), "--skip-done", "--quiet" };
    // The first run renders and records "ok"; with --skip-done the second finds that record and
    // skips.
    for (int run = 0; run < 2; ++run)
        ASSERT_EQ (runRender (args).exitCode, 0);

    std::vector<juce::String> statuses;
    // The cut line is not read as a record. What remains is the two runs' records in order.
    for (const auto& record : RunReport::readAll (toStdPath (report)))
        statuses.push_back (record.status);
    EXPECT_EQ (statuses, (std::vector<juce::String> { "ok", "skipped" })) << report.loadFileAsString();
}

#if ! JUCE_WINDOWS
// The report is a regular file or a new one, the manifest a regular file: a named pipe, a device
// or a folder is refused by name at once, never waited on (a named pipe waits for a writer).
TEST_F (RenderCommand, RefusesAReportOrManifestThatIsNotARegularFileAtOnce)
{
    const auto pipe = folder.getChildFile ("pipe"), subfolder = folder.getChildFile ("sub");
    // A named pipe; opening it to read would wait for a writer.
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (subfolder.createDirectory().wasOk());
    const auto out = folder.getChildFile ("out.wav").getFullPathName();

    struct Case
    {
        juce::StringArray args;
        juce::String said;
    };
    const auto manifest = [] (const juce::File& f) { return juce::StringArray { "--manifest", f.getFullPathName() }; };
    // Builds a render command reporting to the given path, with or without --skip-done. That
    // option reads the report as well as writing it, so both paths are checked.
    const auto reportTo = [&] (const juce::File& f, bool skipDone)
    {
        juce::StringArray args { noisy.getFullPathName(), "-o", out, "--report", f.getFullPathName() };
        if (skipDone)
            args.add ("--skip-done");
        return args;
    };
    // Pipes, folders and devices are each named by kind in the refusal. This holds for the report
    // with and without --skip-done, and for the manifest, including when it is given with
    // --merge-reports.
    const Case cases[] = {
        { reportTo (pipe, false), "the report '" + pipe.getFullPathName() + "' is a named pipe, not a regular file" },
        { reportTo (pipe, true), "the report '" + pipe.getFullPathName() + "' is a named pipe, not a regular file" },
        { reportTo (subfolder, true), "the report '" + subfolder.getFullPathName() + "' is a folder, not a regular file" },
        { reportTo (juce::File ("/dev/null"), false), "the report '/dev/null' is a device, not a regular file" },
        { manifest (pipe), "the manifest '" + pipe.getFullPathName() + "' is a named pipe, not a regular file" },
        { manifest (subfolder), "the manifest '" + subfolder.getFullPathName() + "' is a folder, not a regular file" },
        { manifest (juce::File ("/dev/zero")), "the manifest '/dev/zero' is a device, not a regular file" },
        { { "--merge-reports", folder.getFullPathName(), "--manifest", pipe.getFullPathName() },
          "the manifest '" + pipe.getFullPathName() + "' is a named pipe, not a regular file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        // Runs with a limit of 60 passed to the helper, so a run stuck opening the pipe cannot
        // hold up the test.
        const auto run = runRenderWithin (60, c.args);
        // A refused report or manifest is a usage error, exit 2, and no output is written.
        EXPECT_EQ (run.exitCode, 2) << run.output;
        EXPECT_TRUE (run.output.contains (c.said)) << run.output;
        EXPECT_FALSE (juce::File (out).exists());
    }
}
#endif
