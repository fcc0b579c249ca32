// File names that are not text, things in a folder that are not files, and folders swapped while a
// run goes on: what an old or hostile archive holds.
#include "support/RenderCommand.h"
#include "support/Signals.h"
#include "tools/render/formats/AudioFileIO.h"
#include "tools/render/plan/OutputFolder.h"
#include "tools/render/files/PathText.h"
#include "tools/render/report/RunReport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sys/stat.h>

using namespace renderCommand;
namespace fs = std::filesystem;

namespace
{
fs::path pathOf (const juce::File& file) { return fs::path (file.getFullPathName().toStdString()); }

std::string bytesOf (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// The names in a folder, as bytes.
std::set<std::string> namesIn (const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator (folder))
        names.insert (entry.path().filename().native());
    return names;
}

// Every record of a report.
std::vector<RunReport::Record> recordsOf (const juce::File& report) { return RunReport::readAll (pathOf (report)); }

class OddNames : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = juce::File::createTempFile ("zd9-names");
        in = root.getChildFile ("in");
        in.createDirectory();
    }

    void TearDown() override { fs::remove_all (pathOf (root)); }

    // A short noisy WAV (or FLAC, by the name's extension) under a name of any bytes.
    void writeAudioAs (const fs::path& target, int seed)
    {
        const auto isFlac = target.extension() == ".flac";
        const auto scratch = root.getChildFile (isFlac ? "scratch.flac" : "scratch.wav");
        writeAudio (scratch, { signals::whiteNoise (24000, 0.05f, seed) }, 48000.0, 16);
        fs::rename (pathOf (scratch), target);
    }

    juce::File root, in;
};
} // namespace

TEST (PathText, JsonTextGivesBackTheSameBytes)
{
    const std::vector<std::string> names {
        "plain.wav",
        "Caf\xE9.wav",                         // Latin-1
        "x\xC0\xAF..\xC0\xAF..\xC0\xAFin.wav", // an overlong '/' must stay two bytes
        "\xF0\x9F\x8E\xB5 tune.wav",           // outside the Basic Multilingual Plane
        "\xF0\xA0\x80\x80.wav",                // a rare CJK character
        "\xED\xB2\x80.wav",                    // a surrogate written as UTF-8: not valid
        "line\nbreak\t\"quoted\"\\.wav",
        "\xFF\xFE\x80",
    };
    for (const auto& name : names)
    {
        RunReport::Record record;
        record.input = "/in/" + name;
        record.output = "/out/" + name;
        record.status = "ok";
        const auto line = RunReport::toJsonLine (record);
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (line.toRawUTF8(), (int) line.getNumBytesAsUTF8())) << name;
        const auto back = RunReport::fromJsonLine (line);
        ASSERT_TRUE (back.has_value()) << line;
        EXPECT_EQ (back->input.native(), record.input.native()) << line;
        EXPECT_EQ (back->output.native(), record.output.native()) << line;
    }
}

TEST (PathText, ShowsWhatIsNotTextAsEscapedBytes)
{
    struct Case
    {
        std::string name;
        juce::String shown;
    };
    const std::vector<Case> cases {
        { "Caf\xE9.wav", "Caf\\xE9.wav" },
        { "x\xC0\xAF..", "x\\xC0\\xAF.." },
        { "caf\xC3\xA9.wav", juce::CharPointer_UTF8 ("caf\xC3\xA9.wav") },
        { "two\nlines", "two\\x0Alines" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PathText::shown (fs::path (c.name)), c.shown) << c.name;
}

// Names from a walk are the exact bytes the file system gave: none is dropped, none decoded into
// something else (an overlong '/' never becomes a separator), and a second run finds every one of
// them done by its record.
TEST_F (OddNames, EveryNameIsRenderedUnderItsOwnBytesAndFoundDoneAgain)
{
    const std::vector<std::string> names {
        "good.wav",
        "x\xC0\xAF..\xC0\xAF..\xC0\xAFvictim\xC0\xAFgood.wav",
        "Caf\xE9.wav",
        "No\xEBl.flac",
        "\xF0\x9F\x8E\xB5 tune.wav",
        "\xF0\xA0\x80\x80.wav",
    };
    for (size_t i = 0; i < names.size(); ++i)
        writeAudioAs (pathOf (in) / names[i], (int) i + 1);

    // Where the overlong name would lead if its bytes were decoded: out/x/../../victim/good.wav.
    const auto victim = pathOf (root) / "victim";
    fs::create_directories (victim);
    std::ofstream (victim / "good.wav") << "not an input, and never to be replaced";

    const auto out = root.getChildFile ("out"), report = root.getChildFile ("run.jsonl");
    const auto run = runRender ({ in.getFullPathName(), "-o", out.getFullPathName(), "--report", report.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("6 ok, 0 failed")) << run.output;
    EXPECT_TRUE (run.output.contains ("Caf\\xE9.wav")) << run.output;

    EXPECT_EQ (namesIn (pathOf (out)), std::set<std::string> (names.begin(), names.end()));
    EXPECT_EQ (bytesOf (victim / "good.wav"), "not an input, and never to be replaced");
    EXPECT_EQ (namesIn (victim), std::set<std::string> { "good.wav" }) << "nothing written beside it either";

    std::set<std::string> recorded;
    for (const auto& record : recordsOf (report))
        recorded.insert (record.output.filename().native());
    EXPECT_EQ (recorded, std::set<std::string> (names.begin(), names.end()));

    const auto again = runRender ({ in.getFullPathName(), "-o", out.getFullPathName(), "--report", report.getFullPathName(), "--skip-done" });
    EXPECT_EQ (again.exitCode, 0) << again.output;
    EXPECT_TRUE (again.output.contains ("0 ok, 0 failed, 6 skipped")) << again.output;
}

// A name in a walked folder that is no file is named, with what it is, and fails; it never blocks
// the run (a named pipe would wait for a writer for ever) and is never passed over in silence.
TEST_F (OddNames, WhatIsNotAFileInAWalkIsNamedAndFails)
{
    writeAudioAs (pathOf (in) / "tape1.wav", 1);
    fs::create_symlink (pathOf (in) / "gone.wav", pathOf (in) / "tape2.wav");
    ASSERT_EQ (mkfifo ((pathOf (in) / "tape3.wav").c_str(), 0600), 0);
    ASSERT_EQ (mkfifo ((pathOf (in) / "notes.txt").c_str(), 0600), 0); // not an audio name: not looked at

    const auto out = root.getChildFile ("out"), report = root.getChildFile ("run.jsonl");
    const auto run = runRenderWithin (60, { in.getFullPathName(), "-o", out.getFullPathName(), "--report", report.getFullPathName() });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("1 ok, 2 failed")) << run.output;
    EXPECT_TRUE (run.output.contains ("tape2.wav' is a link to nothing")) << run.output;
    EXPECT_TRUE (run.output.contains ("tape3.wav' is a named pipe, not a regular file")) << run.output;
    EXPECT_FALSE (run.output.contains ("notes.txt")) << run.output;

    std::map<std::string, juce::String> statusOf;
    for (const auto& record : recordsOf (report))
        statusOf[record.input.filename().native()] = record.status;
    EXPECT_EQ (statusOf, (std::map<std::string, juce::String> { { "tape1.wav", "ok" }, { "tape2.wav", "failed" }, { "tape3.wav", "failed" } }));
}

// Every file the renderer reads is a regular file: a named pipe in any of those places is refused
// by name at once.
TEST_F (OddNames, ANamedPipeIsRefusedWhereverAFileIsRead)
{
    writeAudioAs (pathOf (in) / "take.wav", 1);
    const auto pipe = root.getChildFile ("pipe.wav");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto manifest = root.getChildFile ("rows.csv");
    manifest.replaceWithText ("input,output\n" + pipe.getFullPathName() + "," + root.getChildFile ("out/row.wav").getFullPathName() + "\n");

    const auto take = in.getChildFile ("take.wav").getFullPathName(), out = root.getChildFile ("out.wav").getFullPathName();
    struct Case
    {
        const char* what;
        juce::StringArray args;
        int exitCode;
        juce::String message;
    };
    const std::vector<Case> cases {
        { "input", { pipe.getFullPathName(), "-o", out }, 1, "pipe.wav' is a named pipe, not a regular file" },
        { "noise", { take, "-o", out, "--noise", pipe.getFullPathName() }, 1, "pipe.wav' is a named pipe, not a regular file" },
        { "state", { take, "-o", out, "--state", pipe.getFullPathName() }, 1, "the state file '" + pipe.getFullPathName() + "' is a named pipe, not a regular file" },
        { "manifest", { "--manifest", pipe.getFullPathName() }, 2, "pipe.wav' is a named pipe, not a regular file" },
        { "manifest row", { "--manifest", manifest.getFullPathName() }, 1, "pipe.wav' is a named pipe, not a regular file" },
    };
    for (const auto& c : cases)
    {
        const auto run = runRenderWithin (60, c.args);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.what << "\n" << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << c.what << "\n" << run.output;
    }
}

// The output folder is opened once: renamed away and replaced by a link to the inputs while a file
// is being written, it still receives that file, and the inputs stay as they were.
TEST_F (OddNames, AnOutputFolderSwappedForALinkStillReceivesItsFiles)
{
    const auto inputs = pathOf (in), out = pathOf (root) / "out", moved = pathOf (root) / "out-moved";
    writeAudioAs (inputs / "take.wav", 1);
    const auto inputBytes = bytesOf (inputs / "take.wav");
    fs::create_directories (out / "sub");

    juce::String error;
    auto folder = OutputFolder::open (out, false, error);
    ASSERT_NE (folder, nullptr) << error;
    auto sub = folder->enter ("sub", false, error);
    ASSERT_NE (sub, nullptr) << error;

    AudioFileIO::Format format;
    format.sampleRate = 48000.0;
    format.bitsPerSample = 16;
    auto writer = AudioFileIO::Writer::open (folder, "take.wav", format, 1, error);
    auto writerBelow = AudioFileIO::Writer::open (sub, "take.wav", format, 1, error);
    ASSERT_NE (writer, nullptr) << error;
    ASSERT_NE (writerBelow, nullptr) << error;

    fs::rename (out, moved);
    fs::create_symlink (inputs, out);
    fs::create_symlink (inputs, moved / "sub2");

    juce::AudioBuffer<float> samples (1, 4800);
    samples.clear();
    for (auto* w : { writer.get(), writerBelow.get() })
    {
        ASSERT_TRUE (w->write (samples, 0, samples.getNumSamples()));
        ASSERT_TRUE (w->finish (error)) << error;
    }

    EXPECT_EQ (bytesOf (inputs / "take.wav"), inputBytes);
    EXPECT_EQ (namesIn (inputs), std::set<std::string> { "take.wav" });
    EXPECT_TRUE (fs::is_regular_file (moved / "take.wav"));
    EXPECT_TRUE (fs::is_regular_file (moved / "sub" / "take.wav"));

    // A folder on the way down that is a link is not entered.
    EXPECT_EQ (folder->enter ("sub2", true, error), nullptr);
    EXPECT_TRUE (error.contains ("is a link or not a folder")) << error;
    EXPECT_EQ (folder->enter ("../in", true, error), nullptr);
}

// A manifest's names beyond the Basic Multilingual Plane match their records when the shards'
// reports are merged, so a finished row is not called "not rendered"; the reports' folder may have
// any name.
TEST_F (OddNames, AManifestRowBeyondTheBasicPlaneMatchesItsRecord)
{
    const juce::String tune = juce::CharPointer_UTF8 ("\xF0\x9F\x8E\xB5 \xF0\xA0\x80\x80.wav");
    writeAudioAs (pathOf (in) / tune.toStdString(), 1);
    const auto manifest = root.getChildFile ("rows.csv"), scratch = root.getChildFile ("run");
    manifest.replaceWithText ("input,output\nin/" + tune + ",out/" + tune + "\n");
    scratch.createDirectory();

    const auto shard = runRender ({ "--manifest", manifest.getFullPathName(), "--shard", "0/1", "--report",
                                    scratch.getChildFile ("shard-0-of-1.jsonl").getFullPathName() });
    ASSERT_EQ (shard.exitCode, 0) << shard.output;
    scratch.getChildFile ("shard-0-of-1.exit").replaceWithText ("0\n");

    // The reports' folder under a Latin-1 name, given to the command as its bytes.
    fs::rename (pathOf (scratch), pathOf (root) / "run\xE9");
    const auto merged = runCommand ({ "/bin/sh", "-c", "cd \"$1\" && exec \"$0\" --merge-reports \"$(printf 'run\\351')\" --manifest \"$2\"",
                                      ZD9_RENDER_PATH, root.getFullPathName(), manifest.getFullPathName() });
    EXPECT_EQ (merged.exitCode, 0) << merged.output;
    EXPECT_TRUE (merged.output.contains ("1 files: 1 ok, 0 failed, 0 not rendered")) << merged.output;
}
