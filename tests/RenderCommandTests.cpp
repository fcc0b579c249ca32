// zd9-render as users run it: files in and out, the report, and one clear line for bad input.
#include "support/RenderCommand.h"
#include "support/Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace renderCommand;

class RenderCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("zd9-render-cli");
        folder.createDirectory();
        const auto n = 48000 * 3;
        noisy = folder.getChildFile ("noisy.wav");
        writeAudio (noisy, { signals::whiteNoise (n, 0.05f, 1), signals::whiteNoise (n, 0.05f, 2) }, 48000.0, 24);
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Nothing but the named files may be left in the folder (no partial outputs).
    juce::StringArray filesInFolder() const
    {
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
    for (const auto& c : { Case { "a.wav", 2, 48000.0, 24 }, Case { "b.flac", 1, 44100.0, 16 }, Case { "c.aiff", 2, 22050.0, 16 },
                           Case { "d.wav", 1, 96000.0, 32 } })
    {
        const auto in = folder.getChildFile (juce::String ("in-") + c.name);
        const auto out = folder.getChildFile (juce::String ("out-") + c.name);
        std::vector<std::vector<float>> channels;
        for (int ch = 0; ch < c.channels; ++ch)
            channels.push_back (signals::whiteNoise ((int) c.rate, 0.1f, ch));
        writeAudio (in, channels, c.rate, c.bits);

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
    const auto run = runRender ({ noisy.getFullPathName(), "-o", out.getFullPathName(), "--learn", "0:2", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto report = juce::JSON::parse (run.output);
    const auto& file = report["files"][0];
    EXPECT_TRUE ((bool) file["ok"]);
    EXPECT_NEAR ((double) file["duration_seconds"], 3.0, 1.0e-6);
    EXPECT_GT ((double) file["realtime_factor"], 1.0);
    EXPECT_LT ((double) file["noise_level_dbfs"], -20.0);
    EXPECT_GT ((double) file["noise_reduction_db"], 1.0);
}

// --learn auto names what it learnt from, in the text report and in JSON, and says when it found
// no pause: here a recording of noise alone, and a noise that swells and fades and never rests.
TEST_F (RenderCommand, LearnAutoNamesTheStretchesAndSaysWhenThereIsNoPause)
{
    const auto rate = 48000.0;
    const auto length = (int) (6.0 * rate);
    auto swelling = signals::whiteNoise (length, 0.05f, 4);
    for (int i = 0; i < length; ++i)
        swelling[(size_t) i] *= (float) (1.0 + 0.8 * std::sin (juce::MathConstants<double>::twoPi * 2.0 * i / rate));
    const auto noRest = folder.getChildFile ("swelling.wav");
    writeAudio (noRest, { swelling }, rate, 24);

    struct Case { juce::File input; bool fallback; const char* says; };
    for (const auto& c : { Case { noisy, false, "1 stretch of noise alone in the input" }, Case { noRest, true, "no pause found" } })
    {
        SCOPED_TRACE (c.input.getFileName());
        const auto out = folder.getChildFile ("clean.wav");
        const auto text = runRender ({ c.input.getFullPathName(), "-o", out.getFullPathName(), "--learn", "auto" });
        ASSERT_EQ (text.exitCode, 0) << text.output;
        EXPECT_TRUE (text.output.contains (c.says)) << text.output;

        const auto json = runRender ({ c.input.getFullPathName(), "-o", out.getFullPathName(), "--learn", "auto", "--json" });
        ASSERT_EQ (json.exitCode, 0) << json.output;
        const auto file = juce::JSON::parse (json.output)["files"][0];
        EXPECT_EQ ((bool) file["learnt_from_quietest"], c.fallback);
        const auto* ranges = file["learnt_ranges"].getArray();
        ASSERT_NE (ranges, nullptr);
        ASSERT_FALSE (ranges->isEmpty());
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

TEST_F (RenderCommand, SeveralInputsGoToAFolderInParallel)
{
    const auto second = folder.getChildFile ("second.wav");
    noisy.copyFileTo (second);
    const auto outFolder = folder.getChildFile ("cleaned");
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
    writeAudio (sixChannels, std::vector<std::vector<float>> (6, std::vector<float> (4800, 0.1f)), 48000.0, 16);
    const auto notAudio = folder.getChildFile ("notes.mp3");
    notAudio.replaceWithText ("not audio");
    const auto garbageState = folder.getChildFile ("garbage.zd9state");
    garbageState.replaceWithText ("not a state");
    const auto truncated = folder.getChildFile ("truncated.wav");
    {
        juce::MemoryBlock bytes;
        noisy.loadFileAsData (bytes);
        truncated.replaceWithData (bytes.getData(), bytes.getSize() / 3);
    }

    const auto out = folder.getChildFile ("out.wav").getFullPathName();
    const auto in = noisy.getFullPathName();

    struct Case { juce::StringArray args; const char* message; };
    const Case cases[] = {
        { { folder.getChildFile ("missing.wav").getFullPathName(), "-o", out }, "no such file" },
        { { notAudio.getFullPathName(), "-o", out }, "is not a WAV, AIFF or FLAC file" },
        { { sixChannels.getFullPathName(), "-o", out }, "only mono and stereo" },
        { { in, "-o", out, "--learn", "2:9" }, "lies outside the input" },
        { { in, "-o", out, "--learn", "2:1" }, "START < END" },
        { { in, "-o", out, "--learn", "automatic" }, "START < END, or auto" },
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
        { { in, "-o", out, "--learn", "0:97392" }, "lies outside the input" },
        { { in, "-o", out, "--learn", "38500:44750" }, "lies outside the input" },
        { { in, "-o", out, "--learn", "1e300:1e301" }, "lies outside the input" },
        { { in, "-o", out, "--state", "/dev/zero" }, "larger than" },
    };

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
    ASSERT_TRUE (c.createSymbolicLink (link, true));

    struct Case { juce::StringArray args; const char* message; };
    const Case cases[] = {
        { { p.getFullPathName(), q.getFullPathName(), "-o", c.getFullPathName() }, "would replace the input" },
        { { p.getFullPathName(), "-o", link.getChildFile ("p.wav").getFullPathName() }, "would replace the input" },
        { { p.getFullPathName(), "-o", c.getChildFile ("n.wav").getFullPathName(), "--noise", c.getChildFile ("n.wav").getFullPathName() },
          "would replace the noise file" },
        { { a.getChildFile ("side1.wav").getFullPathName(), b.getChildFile ("side1.wav").getFullPathName(), "-o",
            folder.getChildFile ("out").getFullPathName() }, "would both be written to" },
        { { p.getFullPathName(), "-o", folder.getChildFile ("x.wav").getFullPathName(), "--learn", "0:97392" }, "lies outside the input" },
    };

    juce::MemoryBlock original;
    noisy.loadFileAsData (original);
    const auto before = filesInFolder();
    for (const auto& cs : cases)
    {
        SCOPED_TRACE (cs.args.joinIntoString (" "));
        const auto run = runRender (cs.args);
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
