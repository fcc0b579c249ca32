// A manifest split into shards (--shard I/N), one process each as cluster tasks run them, and
// their reports joined again (--merge-reports).
#include "support/RenderCommand.h"
#include "support/Signals.h"
#include "tools/render/report/MergeReports.h"
#include "tools/render/options/RenderOptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>

#if JUCE_LINUX
 #include <sched.h>
#endif
#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

using namespace renderCommand;

namespace
{
class ShardedRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // root starts as a fresh temporary path. It becomes a folder when its in/ child is created
        // on the next step.
        root = juce::File::createTempFile ("zd9-shards");
        root.getChildFile ("in").createDirectory();
        juce::String rows = "input,output\n";
        for (int i = 0; i < 5; ++i)
        {
            const auto name = "take" + juce::String (i) + ".wav";
            // Seed i makes each take's noise different. At 4800 samples and 48000 Hz, each take
            // lasts 0.1 s.
            writeAudio (root.getChildFile ("in/" + name), { signals::whiteNoise (4800, 0.05f, i) }, 48000.0, 16);
            rows << "in/" << name << ",out/row" << i << "/" << name << "\n";
        }
        manifest = root.getChildFile ("list.csv");
        manifest.replaceWithText (rows);
    }

    void TearDown() override { root.deleteRecursively(); }

    // Runs the renderer once as shard index of count. The report goes to
    // run/shard-<I>-of-<N>.jsonl, the name the merge reads back. -j 1 keeps a single worker, and
    // --quiet leaves the output empty unless something goes wrong, which the empty-shard test
    // relies on.
    renderCommand::Run shard (int index, int count)
    {
        const auto report = root.getChildFile ("run/shard-" + juce::String (index) + "-of-" + juce::String (count) + ".jsonl");
        // The run folder is created before the renderer is asked to write a report into it.
        report.getParentDirectory().createDirectory();
        return runRender ({ "--manifest", manifest.getFullPathName(), "--shard", juce::String (index) + "/" + juce::String (count),
                            "--report", report.getFullPathName(), "--quiet", "-j", "1" });
    }

    juce::File root, manifest;
};

// Lists every file below folder, at any depth, by its path relative to folder. For example,
// out/row0/take0.wav becomes "row0/take0.wav", which is how the expected sets are written.
std::set<juce::String> outputsIn (const juce::File& folder)
{
    std::set<juce::String> found;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true))
        found.insert (file.getRelativePathFrom (folder));
    return found;
}
} // namespace

TEST (ShardOption, TakesIOfNWithIBelowNAndOnlyWithAManifest)
{
    struct Case
    {
        juce::StringArray args;
        int index, count; // count 0: refused
    };
    const Case cases[] = {
        { { "--manifest", "m.csv", "--shard", "0/1" }, 0, 1 },
        { { "--manifest", "m.csv", "--shard", "3/4" }, 3, 4 },
        { { "--manifest", "m.csv", "--shard", "4/4" }, 0, 0 },
        { { "--manifest", "m.csv", "--shard", "1/0" }, 0, 0 },
        { { "--manifest", "m.csv", "--shard", "-1/4" }, 0, 0 },
        { { "--manifest", "m.csv", "--shard", "1/4/2" }, 0, 0 },
        { { "--manifest", "m.csv", "--shard", "1" }, 0, 0 },
        { { "--manifest", "m.csv", "--shard" }, 0, 0 },
        { { "in.wav", "-o", "out.wav", "--shard", "0/2" }, 0, 0 },
        { { "--merge-reports", "run", "--report", "r.jsonl" }, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto [options, problem] = RenderOptions::parse (c.args);
        // The joined command line labels every failure, so a failing case can be told apart from
        // the others.
        const auto what = c.args.joinIntoString (" ");
        if (c.count == 0)
        {
            EXPECT_FALSE (options.has_value()) << what;
            EXPECT_TRUE (problem.isNotEmpty()) << what;
            continue;
        }
        // ASSERT rather than EXPECT, because the option fields are read through options and shard
        // on the next lines.
        ASSERT_TRUE (options.has_value()) << what << ": " << problem;
        ASSERT_TRUE (options->shard.has_value()) << what;
        EXPECT_EQ (options->shard->index, c.index) << what;
        EXPECT_EQ (options->shard->count, c.count) << what;
    }
}

// Shards 0..N-1 render every row exactly once between them, shard I the rows I, I+N, ...; a shard
// left without rows (more shards than rows) ends at once with nothing to do.
TEST_F (ShardedRun, ShardsCoverTheManifestOnceAndAnEmptyShardEndsAtOnce)
{
    const auto out = root.getChildFile ("out");
    for (int i = 0; i < 2; ++i)
    {
        // Shard i of 2 takes rows i, i+2, ... so shard 0 renders rows 0, 2 and 4, and shard 1
        // renders rows 1 and 3.
        const auto run = shard (i, 2);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        // The check runs only after shard 0, because once shard 1 has run the folder also holds
        // rows 1 and 3.
        if (i == 0)
        {
            EXPECT_EQ (outputsIn (out), (std::set<juce::String> { "row0/take0.wav", "row2/take2.wav", "row4/take4.wav" }));
        }
    }
    // Between the two shards, all five rows are written, each once.
    EXPECT_EQ (outputsIn (out).size(), 5u);

    // out is removed first, so its absence afterwards shows that shard 6 of 7 wrote nothing. With
    // five rows it would take rows 6, 13, ..., none of which exist.
    out.deleteRecursively();
    const auto empty = shard (6, 7);
    EXPECT_EQ (empty.exitCode, 0) << empty.output;
    EXPECT_TRUE (empty.output.trim().isEmpty()) << "--quiet, and nothing went wrong: " << empty.output;
    EXPECT_FALSE (out.exists());
}

// Two rows writing one output clash even when different shards hold them: every shard checks the
// whole manifest and refuses it.
TEST_F (ShardedRun, EveryShardRefusesAClashBetweenRowsOfOtherShards)
{
    // The appended row is row 5, and it sends take1 to row 0's output. With three shards, row 0
    // falls to shard 0 and row 5 to shard 2 (5 mod 3), while shard 1 holds neither row. Even so,
    // all three shards must refuse with exit code 2.
    manifest.appendText ("in/take1.wav,out/row0/take0.wav\n");
    for (int i = 0; i < 3; ++i)
    {
        const auto run = shard (i, 3);
        EXPECT_EQ (run.exitCode, 2) << run.output;
        EXPECT_TRUE (run.output.contains ("would both be written to")) << run.output;
    }
    // No shard renders anything before refusing, so no out folder appears.
    EXPECT_FALSE (root.getChildFile ("out").exists());
}

// Each case writes its named files into a fresh temporary folder and, when given rows, builds
// manifest jobs. It then merges and prints, and checks the exit code and that each expected phrase
// appears somewhere in the combined output. Exit code 0 means everything is done, 1 means some
// shards must be resubmitted, and 2 means the folder cannot be merged.
TEST (MergeReports, JoinsShardReportsAndTellsWhatToResubmit)
{
    // Builds one JSON line for /in/X to /out/X with the given status. A failed record also carries
    // an error quoting the input, and the "failed (shard 1)" message repeats that error after the
    // input.
    const auto line = [] (const char* output, const char* status)
    {
        RunReport::Record r;
        r.input = std::string ("/in/") + output;
        r.output = std::string ("/out/") + output;
        r.status = status;
        if (juce::String (status) == "failed")
            r.error = "'/in/" + juce::String (output) + "' is truncated";
        return RunReport::toJsonLine (r) + "\n";
    };
    using Files = std::vector<std::pair<const char*, juce::String>>;
    struct Case
    {
        const char* what;
        Files files;
        int exitCode;
        std::vector<const char*> said;
        // The manifest's outputs, when given. Left empty, the merge is handed nullptr and works
        // from the reports alone.
        std::vector<const char*> rows {}; // the manifest's outputs, when it is given
    };
    const Case cases[] = {
        { "every shard finished, every file ok",
          { { "shard-0-of-2.jsonl", line ("a", "ok") + line ("c", "ok") }, { "shard-0-of-2.exit", "0\n" },
            { "shard-1-of-2.jsonl", line ("b", "ok") }, { "shard-1-of-2.exit", "0\n" } },
          0, { "3 files: 3 ok, 0 failed; 2 of 2 shards finished", "nothing to resubmit" } },
        { "a failed file names itself and its shard",
          { { "shard-0-of-2.jsonl", line ("a", "ok") }, { "shard-0-of-2.exit", "0\n" },
            { "shard-1-of-2.jsonl", line ("b", "failed") }, { "shard-1-of-2.exit", "1\n" } },
          1, { "failed (shard 1): /in/b: '/in/b' is truncated", "2 files: 1 ok, 1 failed; 2 of 2 shards finished", "resubmit shards: 1" } },
        { "a rerun's records replace the earlier ones; skipped confirms ok",
          { { "shard-0-of-1.jsonl", line ("a", "failed") + line ("b", "ok") + line ("a", "ok") + line ("b", "skipped") },
            { "shard-0-of-1.exit", "0\n" } },
          0, { "2 files: 2 ok, 0 failed; 1 of 1 shards finished" } },
        { "a shard still running, or stopped, has no exit file",
          { { "shard-0-of-3.jsonl", line ("a", "ok") }, { "shard-0-of-3.exit", "0\n" }, { "shard-1-of-3.jsonl", line ("b", "ok") } },
          1, { "shard 1 of 3 did not finish: no exit file", "shard 2 of 3 did not finish", "1 of 3 shards finished", "resubmit shards: 1-2" } },
        { "a refused manifest and a killed renderer are not finished",
          { { "shard-0-of-6.exit", "2\n" }, { "shard-1-of-6.exit", "137\n" }, { "shard-2-of-6.exit", "x" }, { "shard-3-of-6.exit", "0" },
            { "shard-4-of-6.exit", "0" }, { "shard-5-of-6.exit", "0" } },
          1, { "manifest was refused", "stopped by signal 9", "holds 'x'", "resubmit shards: 0-2" } },
        { "a torn last line is left out",
          { { "shard-0-of-1.jsonl", line ("a", "ok") + "{\"input\": \"/in/b\", \"outp" }, { "shard-0-of-1.exit", "0\n" } },
          0, { "1 files: 1 ok" } },
        { "two runs split differently", { { "shard-0-of-2.jsonl", "" }, { "shard-0-of-3.jsonl", "" } }, 2, { "split 2 and 3 ways" } },
        { "nothing to merge", { { "notes.txt", "" }, { "shard-2-of-2.jsonl", "" } }, 2, { "no shard reports" } },
        { "shards that left no file are told in runs",
          { { "shard-0-of-5.jsonl", line ("a", "ok") }, { "shard-0-of-5.exit", "0\n" }, { "shard-3-of-5.jsonl", line ("b", "ok") } },
          1, { "shards 1-2 of 5 did not finish: no report and no exit file", "shard 3 of 5 did not finish: no exit file",
               "shard 4 of 5 did not finish: no report", "1 of 5 shards finished", "resubmit shards: 1-4" } },
        { "one shard of as many as --shard takes",
          { { "shard-0-of-1000000.jsonl", line ("a", "ok") }, { "shard-0-of-1000000.exit", "0\n" } },
          1, { "shards 1-999999 of 1000000 did not finish", "1 of 1000000 shards finished", "resubmit shards: 1-999999" } },
        { "a stray file of more shards than --shard takes", { { "shard-0-of-9999999.jsonl", line ("a", "ok") } },
          2, { "shard-0-of-9999999.jsonl' names a run of 9999999 shards, more than --shard takes (1000000)" } },
        { "with the manifest, shards that hold no rows are not looked for",
          { { "shard-0-of-4.jsonl", line ("a", "ok") }, { "shard-0-of-4.exit", "0\n" }, { "shard-1-of-4.jsonl", line ("b", "ok") },
            { "shard-1-of-4.exit", "0\n" } },
          0, { "2 files: 2 ok, 0 failed, 0 not rendered; 4 of 4 shards finished", "nothing to resubmit" }, { "a", "b" } },
        { "with the manifest, a shard that holds rows is looked for",
          { { "shard-0-of-4.jsonl", line ("a", "ok") }, { "shard-0-of-4.exit", "0\n" } },
          1, { "not rendered (shard 1): /in/b", "shard 1 of 4 did not finish: no report and no exit file", "resubmit shards: 1" }, { "a", "b" } },
    };

    for (const auto& c : cases)
    {
        const auto folder = juce::File::createTempFile ("zd9-merge");
        folder.createDirectory();
        for (const auto& [name, text] : c.files)
            folder.getChildFile (name).replaceWithText (text);
        // Each job's input and output use the same /in/X and /out/X as the records line() writes,
        // so the merge can match manifest rows to records.
        std::vector<RenderJob> rows;
        for (const auto* output : c.rows)
        {
            rows.emplace_back();
            rows.back().input = std::string ("/in/") + output;
            rows.back().setOutput ("/out", output);
        }
        std::ostringstream out, err;
        // The rows pointer is null when a case gives no rows, which switches the merge to reports
        // alone. The value print returns is the exit code checked below.
        const auto exitCode = MergeReports::print (MergeReports::merge (folder.getFullPathName().toStdString(), c.rows.empty() ? nullptr : &rows), false, out, err);
        // Standard output and error are joined, because the checks only ask that a phrase appears,
        // not on which stream.
        const auto said = juce::String (out.str() + err.str());
        EXPECT_EQ (exitCode, c.exitCode) << c.what << "\n" << said;
        for (const auto* part : c.said)
            EXPECT_TRUE (said.contains (part)) << c.what << ": no '" << part << "' in\n" << said;
        folder.deleteRecursively();
    }
}

#if ! JUCE_WINDOWS
// A named pipe, a device or a folder by a shard file's name is refused by name, at once: reading a
// named pipe would wait for a writer that never comes.
TEST (MergeReports, RefusesAShardFileThatIsNotARegularFileAtOnce)
{
    // Each kind of non-regular file stands in for shard 1's report and, in a separate run, for its
    // exit file, beside a valid shard 0. The merge runs through runRenderWithin rather than
    // runRender, given 60, so that a run stuck on the pipe does not block the test.
    struct Case
    {
        const char* what;
        std::function<bool (const juce::File&)> make;
        const char* said;
    };
    const Case cases[] = {
        { "a named pipe", [] (const juce::File& f) { return mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; }, "is a named pipe, not a regular file" },
        { "a device", [] (const juce::File& f) { return juce::File ("/dev/null").createSymbolicLink (f, false); }, "is a device, not a regular file" },
        { "a folder", [] (const juce::File& f) { return f.createDirectory().wasOk(); }, "is a folder, not a regular file" },
    };
    for (const auto* name : { "shard-1-of-2.jsonl", "shard-1-of-2.exit" })
        for (const auto& c : cases)
        {
            const auto folder = juce::File::createTempFile ("zd9-merge");
            folder.createDirectory();
            // Shard 0's report and exit file are valid, so the only problem in the folder is the
            // odd file.
            folder.getChildFile ("shard-0-of-2.jsonl").replaceWithText ("");
            folder.getChildFile ("shard-0-of-2.exit").replaceWithText ("0\n");
            const auto odd = folder.getChildFile (name);
            // If the special file cannot be made, the case stops here rather than testing an
            // ordinary missing file.
            ASSERT_TRUE (c.make (odd)) << c.what;
            const auto run = runRenderWithin (60, { "--merge-reports", folder.getFullPathName() });
            EXPECT_EQ (run.exitCode, 2) << c.what << " as " << name << "\n" << run.output;
            // The refusal must quote the odd file's full path in single quotes, followed by what
            // kind of file it is.
            EXPECT_TRUE (run.output.contains ("'" + odd.getFullPathName() + "' " + c.said)) << c.what << " as " << name << "\n" << run.output;
            folder.deleteRecursively();
        }
}
#endif

// With --json the merged records are the output, one line per file, and the summary goes aside.
TEST_F (ShardedRun, MergedJsonHoldsOneRecordPerFileAcrossShards)
{
    for (int i = 0; i < 3; ++i)
    {
        // The test writes each shard's exit file itself. The merge counts a shard as finished only
        // when it has one.
        ASSERT_EQ (shard (i, 3).exitCode, 0);
        root.getChildFile ("run/shard-" + juce::String (i) + "-of-3.exit").replaceWithText ("0\n");
    }
    // A second run of shard 1 adds records for files already done. The merge must still give one
    // record per file, so later records replace earlier ones.
    ASSERT_EQ (shard (1, 3).exitCode, 0) << "a rerun skips what is done";

    const auto merged = runRender ({ "--merge-reports", root.getChildFile ("run").getFullPathName(), "--json" });
    EXPECT_EQ (merged.exitCode, 0) << merged.output;
    // Only lines that parse as a record are counted. The summary line, which the output also
    // holds, is not.
    int records = 0;
    for (const auto& text : juce::StringArray::fromLines (merged.output))
        if (const auto record = RunReport::fromJsonLine (text))
        {
            ++records;
            EXPECT_EQ (record->status, "ok") << text;
        }
    EXPECT_EQ (records, 5) << merged.output;
    EXPECT_TRUE (merged.output.contains ("5 files: 5 ok, 0 failed; 3 of 3 shards finished")) << merged.output;
}

// A shard whose exit file says it ended but whose report lacks rows (it could not be written in
// full) looks finished from the reports alone; given the manifest, the merge finds the rows that
// no report names and the shard they belong to.
TEST_F (ShardedRun, WithTheManifestTheMergeFindsRowsNoReportNames)
{
    // Shard 0 of 2 renders rows 0, 2 and 4. Shard 1 is then given an empty report and an exit file
    // saying 0, like a shard whose report lost its rows.
    ASSERT_EQ (shard (0, 2).exitCode, 0);
    const auto run = root.getChildFile ("run");
    run.getChildFile ("shard-0-of-2.exit").replaceWithText ("0\n");
    run.getChildFile ("shard-1-of-2.jsonl").replaceWithText ("");
    run.getChildFile ("shard-1-of-2.exit").replaceWithText ("0\n");

    const auto alone = runRender ({ "--merge-reports", run.getFullPathName() });
    // From the reports alone, only shard 0's three files are known, and both shards look finished.
    EXPECT_TRUE (alone.output.contains ("3 files: 3 ok, 0 failed; 2 of 2 shards finished")) << alone.output;

    // The manifest named through a link to its folder: rows are matched by file, not by path text.
    ASSERT_TRUE (root.createSymbolicLink (root.getChildFile ("alias"), true));
    // Rows 1 and 3 belong to shard 1 and appear in no report. So 5 rows give 3 ok and 2 not
    // rendered, the exit code is 1, and shard 1 is to be resubmitted.
    const auto checked = runRender ({ "--merge-reports", run.getFullPathName(), "--manifest",
                                      root.getChildFile ("alias/list.csv").getFullPathName() });
    EXPECT_EQ (checked.exitCode, 1) << checked.output;
    EXPECT_TRUE (checked.output.contains ("5 files: 3 ok, 0 failed, 2 not rendered; 2 of 2 shards finished")) << checked.output;
    // The missing rows are named by their path through the alias, even though shard 0's records
    // name the real folder.
    for (const char* row : { "in/take1.wav", "in/take3.wav" })
        EXPECT_TRUE (checked.output.contains ("not rendered (shard 1): " + root.getChildFile ("alias").getChildFile (row).getFullPathName()))
            << checked.output;
    EXPECT_TRUE (checked.output.contains ("resubmit shards: 1")) << checked.output;
}

#if JUCE_LINUX
// A cluster task given one core of a many-core node sees that core in its affinity mask: files at
// once default to it, not to the node's cores.
TEST (UsableCpus, FollowTheAffinityMaskASchedulerSets)
{
    // The test reads the process's current affinity mask, and usableCpus() must equal the number
    // of CPUs in it. It then narrows the mask to a single CPU, after which usableCpus() must be 1
    // and a render parsed without -j must default to one job. The original mask is restored at the
    // end.
    cpu_set_t before;
    ASSERT_EQ (sched_getaffinity (0, sizeof (before), &before), 0);
    EXPECT_EQ (usableCpus(), CPU_COUNT (&before));

    // Scans up from CPU 0 to the first CPU the mask holds. A mask returned by a successful
    // sched_getaffinity holds at least one CPU.
    size_t first = 0;
    while (! CPU_ISSET (first, &before))
        ++first;
    cpu_set_t one;
    CPU_ZERO (&one);
    CPU_SET (first, &one);
    ASSERT_EQ (sched_setaffinity (0, sizeof (one), &one), 0);
    EXPECT_EQ (usableCpus(), 1);
    const auto [options, problem] = RenderOptions::parse ({ "in.wav", "-o", "out.wav" });
    ASSERT_TRUE (options.has_value()) << problem;
    EXPECT_EQ (options->jobs, 1);
    ASSERT_EQ (sched_setaffinity (0, sizeof (before), &before), 0);
}
#endif
