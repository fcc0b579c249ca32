// zd9-render over collections: folders walked, a manifest, the report, resuming a stopped run.
#include "support/AllocationCounter.h"
#include "support/RenderCommand.h"
#include "support/Signals.h"
#include "tools/render/plan/Manifest.h"
#include "tools/render/report/RunReport.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <map>

using namespace renderCommand;

namespace
{
// Counts matches that may overlap: each search starts one character past the previous match, not
// past its end, so "aa" is found twice in "aaa".
int occurrences (const juce::String& text, const juce::String& part)
{
    int count = 0;
    // A miss gives -1, which ends the loop.
    for (int at = text.indexOf (part); at >= 0; at = text.indexOf (at + 1, part))
        ++count;
    return count;
}

// Every line of a report, parsed; a line that is not a JSON object fails the test.
std::vector<juce::var> reportLines (const juce::File& report)
{
    // A report not written yet loads as an empty string and gives no lines, which lets the
    // killed-run test poll a report before it exists.
    std::vector<juce::var> lines;
    for (const auto& line : juce::StringArray::fromLines (report.loadFileAsString()))
    {
        // Blank lines, such as the one after the final newline, are skipped.
        if (line.isEmpty())
            continue;
        juce::var parsed;
        // These checks do not stop the test, so a bad line is still pushed, as a void or
        // non-object var, and counted in the size.
        EXPECT_TRUE (juce::JSON::parse (line, parsed).wasOk()) << line;
        EXPECT_NE (parsed.getDynamicObject(), nullptr) << line;
        lines.push_back (parsed);
    }
    return lines;
}

// A hex SHA-256 of the file's bytes, compared with the input_sha256 and output_sha256 fields of
// report records.
juce::String sha256Of (const juce::File& file) { return juce::SHA256 (file).toHexString(); }

// A small archive: the same names in different folders, mixed rates and formats, mono and stereo,
// a damaged file and one with six channels, and a file that is not audio.
class CollectionRun : public ::testing::Test
{
protected:
    // The same name under two folders, an upper-case extension, three sample rates and three
    // formats make a walk that mirrors folders and keeps every name apart; the six-channel and
    // damaged files give exactly two failures in most tests here.
    void SetUp() override
    {
        // createTempFile only picks an unused name; the folders appear when the first
        // createDirectory below makes the missing parents too.
        root = juce::File::createTempFile ("zd9-collection");
        in = root.getChildFile ("in");
        // Seeds seed and seed + 1 make the two channels different noise.
        const auto stereo = [] (int n, int seed) { return std::vector<std::vector<float>> { signals::whiteNoise (n, 0.05f, seed), signals::whiteNoise (n, 0.05f, seed + 1) }; };
        in.getChildFile ("a").createDirectory();
        in.getChildFile ("b/deep").createDirectory();
        writeAudio (in.getChildFile ("a/side1.wav"), stereo (48000, 1), 48000.0, 24);
        writeAudio (in.getChildFile ("b/side1.wav"), stereo (44100, 3), 44100.0, 16);
        writeAudio (in.getChildFile ("b/deep/tape.flac"), { signals::whiteNoise (22050, 0.05f, 5) }, 22050.0, 16);
        // The upper-case extension checks that the walk still takes the file; the first test
        // expects out/b/deep/TAPE.FLAC under the same case.
        in.getChildFile ("b/deep/tape.flac").moveFileTo (in.getChildFile ("b/deep/TAPE.FLAC"));
        writeAudio (in.getChildFile ("mono.aiff"), { signals::whiteNoise (32000, 0.05f, 6) }, 32000.0, 16);
        // Six copies of one noise: the renderer refuses it for its channel count ("only mono and
        // stereo"), not for its content.
        writeAudio (in.getChildFile ("six.wav"), std::vector<std::vector<float>> (6, signals::whiteNoise (4800, 0.05f, 7)), 48000.0, 16);
        // Starts like a WAV header and then stops, so it fails on reading, not on its extension.
        in.getChildFile ("damaged.wav").replaceWithText ("RIFF....WAVEfmt but nothing more");
        // Not an audio extension: it gets no output, no record and no line, so a walk of this
        // folder yields 6 records, not 7.
        in.getChildFile ("notes.txt").replaceWithText ("not audio, not looked at");
    }

    void TearDown() override { root.deleteRecursively(); }

    juce::File root, in;
};
} // namespace

TEST_F (CollectionRun, MirrorsTheFoldersReportsEveryFileAndTellsEachFailureOnce)
{
    const auto out = root.getChildFile ("out"), report = root.getChildFile ("run.jsonl");
    // Two jobs, so the checks below also hold when files are rendered side by side.
    const auto run = runRender ({ in.getFullPathName(), "-o", out.getFullPathName(), "--report", report.getFullPathName(), "-j", "2" });
    // Exit code 1: the run finished, but at least one file failed.
    EXPECT_EQ (run.exitCode, 1) << run.output;

    for (const char* path : { "a/side1.wav", "b/side1.wav", "b/deep/TAPE.FLAC", "mono.aiff" })
    {
        EXPECT_TRUE (out.getChildFile (path).existsAsFile()) << path;
        // The output keeps the input's length, as reported by infoOf, for every rate and format.
        EXPECT_EQ (infoOf (out.getChildFile (path)).length, infoOf (in.getChildFile (path)).length) << path;
    }
    EXPECT_FALSE (out.getChildFile ("six.wav").exists());
    EXPECT_FALSE (out.getChildFile ("damaged.wav").exists());
    EXPECT_FALSE (out.getChildFile ("notes.txt").exists());

    // Each failure is told exactly once, even with two workers.
    EXPECT_EQ (occurrences (run.output, "only mono and stereo"), 1) << run.output;
    EXPECT_EQ (occurrences (run.output, "damaged.wav'"), 1) << run.output;
    EXPECT_TRUE (run.output.contains ("4 ok, 2 failed, 0 skipped")) << run.output;
    // Per-file lines carry their place as "[n/6]" when the output is not a terminal.
    EXPECT_TRUE (run.output.contains ("/6]")) << "a line per file with its place in a log";

    const auto lines = reportLines (report);
    // One record for each of the six audio names, the failed two included.
    ASSERT_EQ (lines.size(), 6u);
    std::map<juce::String, juce::var> byInput;
    for (const auto& line : lines)
        byInput[line["input"].toString()] = line;
    for (const auto& [input, line] : byInput)
    {
        const auto ok = line["status"].toString() == "ok";
        EXPECT_EQ (line["input_sha256"].toString(), sha256Of (juce::File (input))) << input;
        // ZD9_VERSION_STRING is joined to "zd9-render " as adjacent string literals, so it has to
        // be a string literal macro.
        EXPECT_EQ (line["version"].toString(), "zd9-render " ZD9_VERSION_STRING);
        // 64 hex characters, the length of a SHA-256 digest.
        EXPECT_EQ (line["settings_sha256"].toString().length(), 64);
        if (ok)
        {
            EXPECT_EQ (line["output_sha256"].toString(), sha256Of (juce::File (line["output"].toString()))) << input;
            EXPECT_GT ((double) line["cpu_seconds"], 0.0) << input;
            EXPECT_GT ((double) line["duration_seconds"], 0.0) << input;
        }
        else
        {
            EXPECT_TRUE (line["error"].toString().isNotEmpty()) << input;
        }
    }
    EXPECT_EQ ((int) byInput[in.getChildFile ("b/deep/TAPE.FLAC").getFullPathName()]["channels"], 1);
    EXPECT_EQ ((double) byInput[in.getChildFile ("b/side1.wav").getFullPathName()]["sample_rate"], 44100.0);
}

// --skip-done skips only what the report shows done with the same input, settings and version,
// and whose output still holds what was written.
TEST_F (CollectionRun, SkipDoneRendersOnlyWhatChanged)
{
    const auto out = root.getChildFile ("out"), report = root.getChildFile ("run.jsonl");
    const juce::StringArray base { in.getFullPathName(), "-o", out.getFullPathName(), "--report", report.getFullPathName(), "--skip-done" };
    // The first run renders all four good files; the later runs are measured against its records.
    ASSERT_EQ (runRender (base).exitCode, 1);

    auto again = runRender (base);
    // Failed files are never counted as done: both are tried again on every run.
    EXPECT_TRUE (again.output.contains ("0 ok, 2 failed, 4 skipped")) << again.output;

    // A changed input, an output damaged since, and different settings are each rendered again.
    writeAudio (in.getChildFile ("a/side1.wav"), { signals::whiteNoise (48000, 0.05f, 11), signals::whiteNoise (48000, 0.05f, 12) }, 48000.0, 24);
    // One appended byte changes the output's hash, so its record no longer matches what is on
    // disk.
    out.getChildFile ("mono.aiff").appendText ("x");
    again = runRender (base);
    // 2 ok: the changed input and the damaged output; the other two are skipped.
    EXPECT_TRUE (again.output.contains ("2 ok, 2 failed, 2 skipped")) << again.output;

    auto withGain = base;
    withGain.addArray ({ "--set", "outputGain=-3" });
    again = runRender (withGain);
    // A different --set changes the settings hash, so no record matches and all four are rendered.
    EXPECT_TRUE (again.output.contains ("4 ok, 2 failed, 0 skipped")) << again.output;
    // 24 = four runs × six records: skipped and failed files are recorded too, and the report is
    // appended to, not replaced.
    EXPECT_EQ (reportLines (report).size(), 24u) << "every run adds its records";

    // The records of --learn auto, which say what was learnt from, are read back too.
    auto learningAuto = base;
    learningAuto.addArray ({ "--learn", "auto" });
    // The first --learn auto run has settings of its own, so nothing is skipped; the second finds
    // the records it just wrote.
    again = runRender (learningAuto);
    EXPECT_TRUE (again.output.contains ("4 ok, 2 failed, 0 skipped")) << again.output;
    again = runRender (learningAuto);
    EXPECT_TRUE (again.output.contains ("0 ok, 2 failed, 4 skipped")) << again.output;
    for (const auto& line : reportLines (report))
        if (line["status"].toString() == "ok" && line["learnt_from"].toString().isNotEmpty())
            EXPECT_TRUE (line["learnt_from_quietest"].isBool()) << juce::JSON::toString (line, true);
}

// --dry-run checks what a run checks and lists what it would render or skip, and writes nothing:
// no output, no folder, no report line. Its refusals are a run's own, with a run's exit code.
TEST_F (CollectionRun, ADryRunListsThePlanAndWritesNothing)
{
    const auto out = root.getChildFile ("out"), report = root.getChildFile ("run.jsonl");
    const juce::StringArray base { in.getFullPathName(), "-o", out.getFullPathName(), "--report", report.getFullPathName(), "--skip-done" };
    auto dry = base;
    dry.add ("--dry-run");

    auto planned = runRender (dry);
    // Exit 0 although two files would fail on rendering: a dry run refuses only what a run refuses
    // before it renders.
    EXPECT_EQ (planned.exitCode, 0) << planned.output;
    // Each planned file is listed as "render  " or "skip    ", padded to one width; six audio
    // files here.
    EXPECT_EQ (occurrences (planned.output, "render  "), 6) << planned.output;
    EXPECT_TRUE (planned.output.contains ("/a/side1.wav -> " + out.getFullPathName() + "/a/side1.wav")) << planned.output;
    EXPECT_TRUE (planned.output.contains ("6 files: 6 to render, 0 to skip; nothing was rendered")) << planned.output;
    EXPECT_FALSE (out.exists());
    EXPECT_FALSE (report.exists());

    // After a run, --skip-done's choice: the four good files are done, the two bad ones are not.
    ASSERT_EQ (runRender (base).exitCode, 1);
    const auto reportBefore = report.loadFileAsString();
    out.getChildFile ("mono.aiff").appendText ("x"); // damaged since: rendered again
    planned = runRender (dry);
    EXPECT_EQ (planned.exitCode, 0) << planned.output;
    // 3 skipped: the four done files less mono.aiff, whose output was damaged; the two failures
    // are planned again.
    EXPECT_EQ (occurrences (planned.output, "skip    "), 3) << planned.output;
    EXPECT_TRUE (planned.output.contains ("render  " + in.getFullPathName() + "/mono.aiff")) << planned.output;
    EXPECT_TRUE (planned.output.contains ("6 files: 3 to render, 3 to skip")) << planned.output;
    EXPECT_EQ (report.loadFileAsString(), reportBefore) << "a dry run adds no record";

    // Refused as a run would refuse: an output inside the folder that is read, a bad state file.
    const auto clash = runRender ({ in.getFullPathName(), "-o", in.getChildFile ("cleaned").getFullPathName(), "--dry-run" });
    // 2 is the exit code for a run refused before anything renders, the same as without --dry-run.
    EXPECT_EQ (clash.exitCode, 2) << clash.output;
    EXPECT_TRUE (clash.output.contains ("lies inside the input folder")) << clash.output;
    in.getChildFile ("bad.state").replaceWithText ("not a state");
    auto withState = dry;
    withState.addArray ({ "--state", in.getChildFile ("bad.state").getFullPathName() });
    const auto badState = runRender (withState);
    // The bad state file makes the run stop before any plan is printed; this checks only for a
    // non-zero code, not for a particular one.
    EXPECT_NE (badState.exitCode, 0) << badState.output;
    EXPECT_FALSE (badState.output.contains ("to render")) << badState.output;

    // Quiet: nothing to say when all is well.
    dry.add ("--quiet");
    EXPECT_TRUE (runRender (dry).output.trim().isEmpty());
}

// A run killed half-way leaves every output absent or whole; resumed, it ends where an
// uninterrupted run ends, bit for bit.
TEST_F (CollectionRun, AKilledRunResumesToTheSameOutputs)
{
    // Both failing files are removed, so the resumed run can end with exit code 0 and every output
    // can be compared.
    in.getChildFile ("six.wav").deleteFile();
    in.getChildFile ("damaged.wav").deleteFile();
    in.getChildFile ("long").createDirectory();
    // Six 20-second stereo takes make the run long enough to be killed part-way: with the four
    // files from SetUp, ten files in all.
    for (int i = 0; i < 6; ++i)
        writeAudio (in.getChildFile ("long/take" + juce::String (i) + ".wav"),
                    { signals::whiteNoise (48000 * 20, 0.05f, 20 + i), signals::whiteNoise (48000 * 20, 0.05f, 40 + i) }, 48000.0, 24);

    const auto reference = root.getChildFile ("reference");
    // The reference comes from one uninterrupted single-job run with the same inputs.
    ASSERT_EQ (runRender ({ in.getFullPathName(), "-o", reference.getFullPathName(), "-j", "1", "--quiet" }).exitCode, 0);

    const auto out = root.getChildFile ("out"), report = root.getChildFile ("run.jsonl");
    const juce::StringArray args { in.getFullPathName(), "-o", out.getFullPathName(), "--report", report.getFullPathName(),
                                   "--skip-done", "-j", "1", "--quiet" };
    {
        juce::StringArray command { ZD9_RENDER_PATH };
        command.addArray (args);
        juce::ChildProcess process;
        ASSERT_TRUE (process.start (command, 0));
        // Polls every 5 ms until three records are in the report; waited counts sleep time only,
        // so the 60000 cap is about a minute plus the parsing.
        for (int waited = 0; waited < 60000 && reportLines (report).size() < 3; waited += 5)
            juce::Thread::sleep (5);
        process.kill(); // SIGKILL: no chance to tidy up
        process.waitForProcessToFinish (10000);
    }
    const auto finished = reportLines (report).size();
    // At least three files finished before the kill; fewer than all ten shows the run really was
    // cut short.
    EXPECT_GE (finished, 3u);
    EXPECT_LT (finished, 10u) << "the run should have been stopped part-way";

    // Walks the reference's files and finds each output by its path relative to the reference; an
    // output that exists must match the reference bit for bit, and one that is absent is allowed
    // only while mustExist is false.
    const auto compareWithReference = [&] (bool mustExist)
    {
        for (const auto& file : reference.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        {
            const auto output = out.getChildFile (file.getRelativePathFrom (reference));
            if (output.existsAsFile())
                EXPECT_EQ (sha256Of (output), sha256Of (file)) << output.getFullPathName();
            else
                EXPECT_FALSE (mustExist) << output.getFullPathName();
        }
    };
    // Right after the kill, any output present is already whole: a partial file never stands under
    // an output's name.
    compareWithReference (false);

    auto told = args; // without --quiet, which would leave the tally out
    told.removeString ("--quiet");
    const auto resumed = runRender (told);
    EXPECT_EQ (resumed.exitCode, 0) << resumed.output;
    // Every record from the killed run was ok, so exactly that many files are skipped on resuming.
    EXPECT_TRUE (resumed.output.contains (juce::String ((int) finished) + " skipped")) << resumed.output;
    compareWithReference (true);
    // The resumed run adds one record for each of the ten files, skipped ones included.
    EXPECT_EQ (reportLines (report).size(), finished + 10u);
}

TEST_F (CollectionRun, AManifestNamesEachFileAndABadRowStopsEverything)
{
    const auto out = root.getChildFile ("out");
    // A name with a comma and quotes, which the manifest has to quote and double.
    in.getChildFile ("a/side1.wav").copyFileTo (in.getChildFile ("a/with, comma \"and quote\".wav"));
    const auto manifest = in.getChildFile ("list.csv");
    // CRLF line endings and a learn and a set column; the relative inputs are found from the
    // manifest's folder (in/), so ../out/ lands in root/out.
    manifest.replaceWithText ("input,output,learn,set\r\n"
                              "a/side1.wav,../out/one.wav,0:0.5,outputGain=-6;eq2En=1\r\n"
                              "\"a/with, comma \"\"and quote\"\".wav\",../out/two.flac,,\r\n"
                              "mono.aiff,../out/three.aiff,auto,\r\n");
    const auto good = runRender ({ "--manifest", manifest.getFullPathName() });
    EXPECT_EQ (good.exitCode, 0) << good.output;
    EXPECT_TRUE (out.getChildFile ("one.wav").existsAsFile());
    EXPECT_TRUE (out.getChildFile ("two.flac").existsAsFile());
    EXPECT_TRUE (out.getChildFile ("three.aiff").existsAsFile());
    // The auto learn row and the 0:0.5 row learn a noise profile, which the run reports.
    EXPECT_TRUE (good.output.contains ("learnt noise")) << good.output;

    // Removed so that the check after the bad run can show that nothing was written.
    out.deleteRecursively();
    manifest.appendText ("b/side1.wav,../out/four.wav,,loudness=3\r\n"
                         "b/side1.wav,../out/five.wav,1:0,\r\n");
    const auto bad = runRender ({ "--manifest", manifest.getFullPathName() });
    EXPECT_EQ (bad.exitCode, 2) << bad.output;
    // Both bad rows are named, not just the first one found.
    EXPECT_TRUE (bad.output.contains ("line 5: unknown parameter 'loudness'")) << bad.output;
    EXPECT_TRUE (bad.output.contains ("line 6: learn needs START:END")) << bad.output;
    EXPECT_FALSE (out.exists()) << "nothing renders while a row is wrong";
    const auto dry = runRender ({ "--manifest", manifest.getFullPathName(), "--dry-run" });
    EXPECT_EQ (dry.exitCode, 2) << dry.output;
    // The dry run prints the very same output as the run, byte for byte.
    EXPECT_EQ (dry.output, bad.output) << "a dry run refuses a manifest with a run's own lines";
}

// On a terminal: one status line for the whole run, rewritten in place, and ended before the
// report starts (util-linux's script gives the renderer a terminal).
TEST_F (CollectionRun, OnATerminalOneStatusLineIsRewrittenAndEndedBeforeTheReport)
{
    // util-linux script gives the child a terminal; the test is skipped without it.
    if (! juce::File ("/usr/bin/script").existsAsFile())
        GTEST_SKIP() << "script (util-linux) is missing";
    // Only the four good files remain, so the status line ends at [4/4] and the exit code is 0.
    in.getChildFile ("six.wav").deleteFile();
    in.getChildFile ("damaged.wav").deleteFile();

    const auto command = juce::String (ZD9_RENDER_PATH) + " " + in.getFullPathName().quoted() + " -o "
                       + root.getChildFile ("out").getFullPathName().quoted() + " -j 1";
    juce::ChildProcess process;
    // -q quiet, -f flush each write, -e pass on the child's exit code, -c run the command; the
    // session's transcript goes to /dev/null, and what the child prints comes back as this
    // process's output.
    ASSERT_TRUE (process.start (juce::StringArray { "/usr/bin/script", "-qfec", command, "/dev/null" }));
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    EXPECT_EQ (process.getExitCode(), 0u) << output;

    // A carriage return followed by the ANSI erase-to-end-of-line sequence rewrites the status
    // line in place.
    EXPECT_TRUE (output.contains ("\r\033[K[4/4] ")) << output;
    EXPECT_TRUE (output.contains (" h of audio done")) << output;
    EXPECT_FALSE (output.contains ("] ok: ")) << "no line per file on a terminal";
    const auto report = output.indexOf ("side1.wav -> ");
    ASSERT_GT (report, 0) << output;
    // The character just before the first report line is a newline, so the status line was ended
    // and the report does not follow on from it.
    EXPECT_EQ (output[report - 1], '\n') << "the report starts on a line of its own:\n" << output;
}

TEST_F (CollectionRun, ClashesAndLoopsAreFoundBeforeAnythingRenders)
{
    // A link from b/deep back to the input folder itself: a walk that followed it would never end.
    ASSERT_TRUE (in.createSymbolicLink (in.getChildFile ("b/deep/back-to-top"), true));
    const auto out = root.getChildFile ("out");
    const auto run = runRender ({ in.getFullPathName(), "-o", out.getFullPathName(), "--quiet" });
    EXPECT_TRUE (run.output.contains ("leads back to")) << run.output;
    // The loop is told but does not stop the run, so its exit code comes from the two failing
    // files.
    EXPECT_EQ (run.exitCode, 1) << "the damaged and six-channel files fail";

    struct Case { juce::StringArray args; const char* message; };
    // Four refusals: an output inside the input, a folder and a file in it that map to one output,
    // an output that is an existing file, and a folder with no audio.
    const Case cases[] = {
        { { in.getFullPathName(), "-o", in.getChildFile ("cleaned").getFullPathName() }, "lies inside the input folder" },
        { { in.getChildFile ("a").getFullPathName(), in.getChildFile ("a/side1.wav").getFullPathName(), "-o", out.getFullPathName() },
          "would both be written to" },
        { { in.getFullPathName(), "-o", in.getChildFile ("mono.aiff").getFullPathName() }, "is a file" },
        { { root.getChildFile ("empty").getFullPathName(), "-o", out.getFullPathName() }, "no WAV, AIFF or FLAC files" },
    };
    // Made only now, because the array above holds just the path.
    root.getChildFile ("empty").createDirectory();
    // The first run above wrote out; it is removed so that each refusal can be shown to create
    // nothing.
    out.deleteRecursively();
    for (const auto& c : cases)
    {
        const auto refused = runRender (c.args);
        EXPECT_EQ (refused.exitCode, 2) << c.args.joinIntoString (" ") << "\n" << refused.output;
        EXPECT_TRUE (refused.output.contains (c.message)) << refused.output;
        // Refused runs make neither an output folder nor the output named inside the input.
        EXPECT_FALSE (out.exists());
        EXPECT_FALSE (in.getChildFile ("cleaned").exists());
    }
}

TEST (ManifestCsv, ReadsRfc4180AndSaysWhereItIsWrong)
{
    struct Case
    {
        const char* text;
        // Each record is paired with the line it starts on: a newline inside quotes moves the next
        // record down, and a blank line is skipped but still counted.
        std::vector<std::pair<int, std::vector<const char*>>> records;
        const char* error;
    };
    // The cases cover LF, CRLF and no final newline; doubled quotes; a field over two lines; empty
    // fields; unquoted fields that lose their spaces and tabs while quoted ones keep theirs; and
    // four errors.
    const Case cases[] = {
        { "a,b\nc,d\n", { { 1, { "a", "b" } }, { 2, { "c", "d" } } }, nullptr },
        { "a,b\r\nc,d", { { 1, { "a", "b" } }, { 2, { "c", "d" } } }, nullptr },
        { "\"x,y\",\"say \"\"hi\"\"\"\n", { { 1, { "x,y", "say \"hi\"" } } }, nullptr },
        { "\"two\nlines\",b\nc,d\n", { { 1, { "two\nlines", "b" } }, { 3, { "c", "d" } } }, nullptr },
        { "a,,\n\n,b,\n", { { 1, { "a", "", "" } }, { 3, { "", "b", "" } } }, nullptr },
        { "\" a \", b\t,\"\"\"c\"\" \",\"\"\n", { { 1, { " a ", "b", "\"c\" ", "" } } }, nullptr },
        { "a,b\nc,\"d\ne", {}, "line 2: a quoted field is never closed" },
        { "\"two\nlines\",\"never\nclosed\n", {}, "line 2: a quoted field is never closed" },
        { "a,b\nc,\"d\"e\n", {}, "line 2: text after a closing quote" },
        { "a,b\nc,d\"e\n", {}, "line 2: a quote inside a field" },
    };
    for (const auto& c : cases)
    {
        std::vector<std::pair<int, juce::StringArray>> records;
        juce::String error;
        const auto ok = Manifest::parseCsv (c.text, records, error);
        EXPECT_EQ (ok, c.error == nullptr) << c.text;
        if (c.error != nullptr)
        {
            // Only the start of the error is checked, so what follows the line and reason may
            // change.
            EXPECT_TRUE (error.startsWith (c.error)) << c.text << ": " << error;
            continue;
        }
        ASSERT_EQ (records.size(), c.records.size()) << c.text;
        for (size_t r = 0; r < records.size(); ++r)
        {
            EXPECT_EQ (records[r].first, c.records[r].first) << c.text;
            juce::StringArray expected;
            for (const auto* field : c.records[r].second)
                expected.add (field);
            EXPECT_EQ (records[r].second, expected) << c.text;
        }
    }
}

// A string JUCE accepted but strict UTF-8 refuses (an overlong sequence, here U+035E in three
// bytes) is refused whole: JUCE made a field cut from it one byte short of its terminator.
TEST (ManifestCsv, RefusesTextThatIsNotStrictUtf8)
{
    for (const auto* bytes : { "a,\xE0\x8D\x9E\n", "\xDB\xB9i,\xE0\x8D\x9E" })
    {
        // JUCE accepts these bytes as a String, so the test reaches the parser's own strict check.
        const auto text = juce::String::fromUTF8 (bytes);
        std::vector<std::pair<int, juce::StringArray>> records;
        juce::String error;
        // The whole text is refused and no record is kept, not even those before the bad bytes.
        EXPECT_FALSE (Manifest::parseCsv (text, records, error));
        EXPECT_EQ (error, "line 1: the text is not UTF-8");
        EXPECT_TRUE (records.empty());
    }
}

// Each field is made from its bytes once, whole: a megabyte in one field takes a handful of
// allocations, never one per character (which made a long field, or a quote left open, take
// quadratic time).
TEST (ManifestCsv, MakesEachFieldWholeNotACharacterAtATime)
{
    // Allocations cannot be counted in sanitizer builds, so the test is skipped there.
    if (! allocationCountingAvailable())
        GTEST_SKIP() << "the allocator cannot be counted in a sanitizer build";
    // 1 << 20 = 1,048,576 bytes of 'x' in one field.
    const std::string megabyte (1 << 20, 'x');
    struct Case
    {
        const char* what;
        juce::String text;
        bool ok;
    };
    const Case cases[] = {
        { "a quoted field", "input,output\n\"" + megabyte + "\",b\n", true },
        { "a plain field", "input,output\n" + megabyte + ",b\n", true },
        { "a quote never closed", "input,output\na,\"" + megabyte, false },
    };
    for (const auto& c : cases)
    {
        std::vector<std::pair<int, juce::StringArray>> records;
        juce::String error;
        // Counting starts after records and error are made, so only the parse itself is counted.
        ScopedAllocationCount allocations;
        EXPECT_EQ (Manifest::parseCsv (c.text, records, error), c.ok) << c.what << ": " << error;
        // Under 100 allocations for a million characters; one allocation per character would give
        // about a million.
        EXPECT_LT (allocations.allocations(), 100u) << c.what;
    }
}

// A quoted cell names exactly the file it quotes, spaces and all; an unquoted one loses the spaces
// around it, as hand-written manifests have always had them.
TEST_F (CollectionRun, AQuotedManifestCellIsTakenExactly)
{
    // The two inputs differ only by a leading space in their names and are told apart by length:
    // 4800 samples against 9600.
    writeAudio (in.getChildFile ("take.wav"), { signals::whiteNoise (4800, 0.05f, 1) }, 48000.0, 16);
    writeAudio (in.getChildFile (" take.wav"), { signals::whiteNoise (9600, 0.05f, 2) }, 48000.0, 16);
    const auto manifest = in.getChildFile ("list.csv");
    manifest.replaceWithText ("input,output\n"
                              "\" take.wav\",../out/quoted.wav\n"
                              "  take.wav  ,  ../out/plain.wav  \n");
    const auto run = runRender ({ "--manifest", manifest.getFullPathName(), "--quiet" });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    // The quoted cell keeps the leading space, so it names the 9600-sample file.
    EXPECT_EQ (infoOf (root.getChildFile ("out/quoted.wav")).length, 9600);
    // The unquoted cells are trimmed on both sides, input and output alike, so this row takes
    // take.wav.
    EXPECT_EQ (infoOf (root.getChildFile ("out/plain.wav")).length, 4800);
}

// A report line is read back only when JUCE's JSON parser can read it safely; a torn or hostile
// line is skipped, never parsed (found by the manifest fuzzer: a long number overflowed JUCE).
TEST (RunReportLine, ReadsItsOwnRecordsAndSkipsWhatItCannotReadSafely)
{
    RunReport::Record record;
    // A comma and quotes in a path check that the JSON escaping survives the round trip.
    record.input = "/tapes/a, \"side\" 1.wav";
    record.output = "/cleaned/a.wav";
    record.status = "ok";
    // Many significant digits: the double must come back exactly equal, not just close.
    record.durationSeconds = 1234.5678901234;
    record.channels = 2;
    record.noiseReductionDb = 7.25;
    record.learntFrom = "the quietest parts of the input (no stretch of noise alone found), 1.00 s in all: 0.50-1.00, 3.25-3.75 s";
    record.learntFromQuietest = true;
    record.warning = "'/cleaned/a.wav': 7 samples were clipped at full scale";
    const auto line = RunReport::toJsonLine (record);
    const auto back = RunReport::fromJsonLine (line);
    ASSERT_TRUE (back.has_value()) << line;
    EXPECT_EQ (back->input, record.input);
    EXPECT_EQ (back->durationSeconds, record.durationSeconds);
    EXPECT_EQ (back->noiseReductionDb, record.noiseReductionDb);
    // A field never set stays absent after reading; it is not read as zero.
    EXPECT_FALSE (back->noiseLevelDb.has_value());
    EXPECT_EQ (back->learntFrom, record.learntFrom);
    EXPECT_EQ (back->learntFromQuietest, record.learntFromQuietest);
    EXPECT_EQ (back->warning, record.warning);
    EXPECT_FALSE (back->peakInDb || back->peakOutDb || back->removedFollowsOutput || back->thumbnails) << "absent, as in a record of an earlier version";

    // What the quality-control page reads: the peaks and where the thumbnails are.
    record.peakInDb = -0.5;
    record.peakOutDb = 0.25;
    record.removedFollowsOutput = 0.25;
    record.thumbnails = "/cleaned/qc-thumbnails/0001 take";
    const auto withPage = RunReport::fromJsonLine (RunReport::toJsonLine (record));
    ASSERT_TRUE (withPage.has_value());
    EXPECT_EQ (withPage->peakInDb, record.peakInDb);
    EXPECT_EQ (withPage->peakOutDb, record.peakOutDb);
    EXPECT_EQ (withPage->removedFollowsOutput, record.removedFollowsOutput);
    EXPECT_EQ (withPage->thumbnails, record.thumbnails);

    // A number too long for JUCE, a nested array, a status it does not know, a line cut short, and
    // a line that is not an object: each is read as no record at all.
    for (const auto* bad : { "{\"input\":\"/a.wav\",\"output\":\"/b.wav\",\"status\":76666666666666666666666.0}",
                             "{\"input\":\"/a.wav\",\"output\":\"/b.wav\",\"status\":\"ok\",\"x\":[[1]]}",
                             "{\"input\":\"/a.wav\",\"output\":\"/b.wav\",\"status\":\"done\"}",
                             "{\"input\":\"/a.wav\",\"output\":\"/b.w",
                             "[-\",2,4444444444444444444444444444444444444\"\n\"" }) // a minus JUCE reads on from
        EXPECT_FALSE (RunReport::fromJsonLine (bad).has_value()) << bad;

    // A channel count no file can have is read as not known, never cast out of range.
    struct Count { const char* json; int channels; };
    // 65535 is kept; zero, negative, larger-than-int, huge floating-point and string counts are
    // all read as 0, meaning not known.
    const Count counts[] = { { "2", 2 }, { "65535", 65535 }, { "0", 0 }, { "-3", 0 }, { "99999999999992", 0 },
                             { "1e300", 0 }, { "\"2\"", 0 } };
    for (const auto& c : counts)
    {
        const auto text = juce::String ("{\"input\":\"/a.wav\",\"output\":\"/b.wav\",\"status\":\"ok\",\"channels\":") + c.json + "}";
        const auto read = RunReport::fromJsonLine (text);
        // A count out of range does not reject the line: the rest of the record is still read.
        ASSERT_TRUE (read.has_value()) << text;
        EXPECT_EQ (read->channels, c.channels) << text;
    }
}
