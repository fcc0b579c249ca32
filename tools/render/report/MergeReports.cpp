/*
 * Merges a folder of shard files from one sharded run into one verdict per output and works out
 * which shards did not finish and which to resubmit. merge checks the names, that every shard file
 * is a regular file and that all files name one shard count, then folds each shard's report
 * records by output identity. print only reads the Merged result, writes failures, unfinished
 * shards and a summary, and returns the exit code. run reads the manifest first when one is given,
 * so that merge can keep only its rows' outputs and list the rows no report names. Any problem in
 * merge stops the merge and makes print return 2.
 */
#include "tools/render/report/MergeReports.h"

#include "tools/render/files/FilePaths.h"
#include "tools/render/plan/Manifest.h"
#include "tools/render/files/PathText.h"
#include "common/RegularFile.h"

#include <algorithm>
#include <ostream>
#include <set>

namespace MergeReports
{
namespace
{
struct ShardFile
{
    // -1 and 0 mean unset; parseName fills both whenever it returns a file.
    juce::int64 index = -1, count = 0;
    juce::String kind; // "jsonl" or "exit"
};

// "shard-3-of-8.jsonl" -> { 3, 8, "jsonl" }; nothing for any other name. The count is whatever
// the name says: the merge checks it.
std::optional<ShardFile> parseName (const juce::String& name)
{
    if (! name.startsWith ("shard-"))
        return std::nullopt;
    // Drops "shard-": "shard-3-of-8.jsonl" leaves "3-of-8.jsonl", which gives index "3", count "8"
    // and kind "jsonl" below.
    const auto rest = name.substring (6);
    const auto index = rest.upToFirstOccurrenceOf ("-of-", false, false);
    const auto count = rest.fromFirstOccurrenceOf ("-of-", false, false).upToFirstOccurrenceOf (".", false, false);
    // Everything after the first dot is the kind, so "shard-3-of-8.old.jsonl" gives "old.jsonl"
    // and is refused.
    const auto kind = rest.fromFirstOccurrenceOf (".", false, false);
    // At most 18 digits keeps getLargeIntValue within a 64-bit integer, whose largest value has 19
    // digits.
    const auto isNumber = [] (const juce::String& t) { return t.isNotEmpty() && t.length() <= 18 && t.containsOnly ("0123456789"); };
    if (! rest.contains ("-of-") || ! isNumber (index) || ! isNumber (count) || (kind != "jsonl" && kind != "exit"))
        return std::nullopt;
    ShardFile file { index.getLargeIntValue(), count.getLargeIntValue(), kind };
    // Indices count from 0, so "shard-8-of-8" is refused, and so is any count of 0.
    if (file.count < 1 || file.index >= file.count)
        return std::nullopt;
    return file;
}

// A shard's files as found in the folder.
struct FoundShard
{
    std::optional<std::filesystem::path> report, exit;
};

// An exit code and a line end, with room for stray spaces.
constexpr juce::int64 kMaxExitFileBytes = 64;

// Why a shard's exit file does not say it ran to its end; nothing when it does (0: every file
// done, 1: some failed).
std::optional<juce::String> unfinishedBecause (const std::optional<std::filesystem::path>& exitFile)
{
    if (! exitFile)
        return juce::String ("no exit file: still running, or stopped before it ended (time limit, node failure, "
                             "scancel); its Slurm log may say more");
    juce::MemoryBlock bytes;
    // Reading stops at 64 bytes; a larger file, or one that cannot be loaded, is reported with the
    // loader's reason.
    if (juce::String problem; ! RegularFile::load (*exitFile, kMaxExitFileBytes, bytes, problem))
        return "its exit file " + problem;
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()).trim();
    // After trimming, " 137\n" reads as "137"; up to three digits admits codes 0 to 999.
    if (text.isEmpty() || text.length() > 3 || ! text.containsOnly ("0123456789"))
        return "its exit file holds '" + text.substring (0, 20) + "', not an exit code";
    const auto code = text.getIntValue();
    if (code == 0 || code == 1)
        return std::nullopt;
    if (code == 2)
        return juce::String ("exit code 2: the command line or the manifest was refused; its Slurm log says why");
    // Above 128 the code is read as 128 plus a signal number: 137 reports signal 9.
    if (code > 128)
        return "exit code " + text + ": the renderer was stopped by signal " + juce::String (code - 128);
    return "exit code " + text;
}

juce::String shardsText (int first, int last)
{
    // shardsText (2, 2) gives "shard 2"; shardsText (2, 5) gives "shards 2-5".
    return first == last ? "shard " + juce::String (first) : "shards " + juce::String (first) + "-" + juce::String (last);
}

// Runs of shards -> "1-3,7", as sbatch --array takes it.
juce::String arraySpec (std::vector<std::pair<int, int>> runs)
{
    // After sorting by first shard, runs that overlap or touch are joined: (1,1), (2,3) and (7,7)
    // give "1-3,7", and (1,4), (2,3) keep 4 as the end.
    std::sort (runs.begin(), runs.end());
    juce::StringArray parts;
    for (size_t i = 0; i < runs.size();)
    {
        auto [first, last] = runs[i];
        for (++i; i < runs.size() && runs[i].first <= last + 1; ++i)
            last = std::max (last, runs[i].second);
        parts.add (first == last ? juce::String (first) : juce::String (first) + "-" + juce::String (last));
    }
    return parts.joinIntoString (",");
}
} // namespace

Merged merge (const std::filesystem::path& folderPath, const std::vector<RenderJob>* rows)
{
    const auto shownFolder = PathText::shown (folderPath);
    Merged merged;
    std::error_code error;
    std::filesystem::directory_iterator entries (folderPath, error);
    if (error)
    {
        merged.problems.add ("'" + shownFolder + "' is not a folder that can be read (" + juce::String (error.message()).toLowerCase() + ")");
        return merged;
    }

    std::map<juce::int64, FoundShard> found;
    std::map<juce::int64, std::filesystem::path> runsSplit; // shard count -> a file that names it
    std::vector<std::filesystem::path> files; // in order, so problems are told in the same order each time
    // Entries are collected first and sorted, since directory order differs from system to system.
    for (; ! error && entries != std::filesystem::directory_iterator(); entries.increment (error))
        files.push_back (entries->path());
    std::sort (files.begin(), files.end());
    for (const auto& file : files)
    {
        // Shard files are named in ASCII by the renderer; any other name is not one of them.
        const auto name = juce::String::fromUTF8 (file.filename().u8string().c_str());
        // Names that do not start "shard-", or that fail to parse, are passed over without a word.
        const auto shard = name.startsWith ("shard-") ? parseName (name) : std::nullopt;
        if (! shard)
            continue;
        // The loop goes on after such a problem, so every bad shard file is reported before the
        // merge stops.
        if (const auto why = RegularFile::whyNotRegular (file))
        {
            merged.problems.add ("'" + PathText::shown (file) + "' " + *why);
            continue;
        }
        // Keyed by count, so two or more keys mean files from runs split different ways; emplace
        // keeps the first file that names each count.
        runsSplit.emplace (shard->count, file);
        // This `files` hides the vector above; it gathers a shard's report and exit file under its
        // index.
        auto& files = found[shard->index];
        (shard->kind == "jsonl" ? files.report : files.exit) = file;
    }
    if (! merged.problems.isEmpty())
        return merged;
    if (runsSplit.empty())
    {
        merged.problems.add ("no shard reports (shard-I-of-N.jsonl) in '" + shownFolder + "'");
        return merged;
    }
    if (runsSplit.size() > 1)
    {
        juce::StringArray names;
        for (const auto& [count, file] : runsSplit)
            names.add (juce::String (count));
        merged.problems.add ("'" + shownFolder + "' holds shards of runs split " + names.joinIntoString (" and ")
                             + " ways; merge one run at a time");
        return merged;
    }
    if (const auto& [count, file] = *runsSplit.begin(); count > RenderOptions::Shard::kMaxCount)
    {
        merged.problems.add ("'" + PathText::shown (file) + "' names a run of " + juce::String (count) + " shards, more than --shard takes ("
                             + juce::String (RenderOptions::Shard::kMaxCount) + ")");
        return merged;
    }
    merged.shardCount = (int) runsSplit.begin()->first;

    // Shards that left no file at all, as runs between those found; with the manifest, only
    // shards that hold rows are looked for.
    const auto lookedFor = rows != nullptr ? (int) std::min<size_t> ((size_t) merged.shardCount, rows->size()) : merged.shardCount;
    // Example: a manifest of 5 rows split 8 ways puts rows in shards 0-4 only, so lookedFor is 5.
    // With shards 0 and 3 found, the gaps are (1,2) and then (4,4) after the loop.
    int next = 0;
    for (const auto& [index, files] : found)
    {
        if (next < std::min ((int) index, lookedFor))
            merged.withoutFiles.emplace_back (next, std::min ((int) index, lookedFor) - 1);
        next = (int) index + 1;
    }
    if (next < lookedFor)
        merged.withoutFiles.emplace_back (next, lookedFor - 1);

    // An output belongs to one shard while the manifest and the shard count stay; within a report
    // the later record is the later run. A "skipped" record confirms the "ok" before it.
    std::set<std::filesystem::path> rowOutputs;
    // Identities of the manifest's outputs, so records are matched however their paths are
    // spelled.
    if (rows != nullptr)
        for (const auto& row : *rows)
            rowOutputs.insert (fileIdentity (row.output));

    // Output identity to its position in merged.files and shardOfFile, which stay in step.
    std::map<std::filesystem::path, size_t> byOutput;
    for (const auto& [index, files] : found)
    {
        const auto shard = (int) index;
        // A shard can be unfinished and still have a report whose records are merged.
        if (const auto why = unfinishedBecause (files.exit))
            merged.unfinished[shard] = *why;
        if (! files.report)
            continue;
        juce::String problem;
        auto records = RunReport::readAll (*files.report, problem);
        // A report that cannot be read is reported; the other reports are still read, so all such
        // problems show before the merge stops.
        if (problem.isNotEmpty())
        {
            merged.problems.add ("'" + PathText::shown (*files.report) + "' " + problem);
            continue;
        }
        for (auto& record : records)
        {
            const auto key = fileIdentity (record.output);
            if (rows != nullptr && rowOutputs.count (key) == 0)
                continue; // a row since taken out of the manifest
            const auto known = byOutput.find (key);
            if (known == byOutput.end())
            {
                byOutput.emplace (key, merged.files.size());
                merged.files.push_back (std::move (record));
                merged.shardOfFile.push_back (shard);
                continue;
            }
            auto& kept = merged.files[known->second];
            // A later record wins when it comes from the same shard (a later run) or when the kept
            // one failed, unless it is a "skipped" after an "ok". Example: shard 2 failed, then
            // shard 5 ok: the ok is kept and the file moves to shard 5. Shard 2 ok, then shard 5
            // failed: the ok stays. Shards are read in ascending index.
            const auto confirmsKept = record.status == "skipped" && kept.status == "ok";
            const auto sameShard = merged.shardOfFile[known->second] == shard;
            if (! confirmsKept && (sameShard || kept.status == "failed"))
            {
                kept = std::move (record);
                merged.shardOfFile[known->second] = shard;
            }
        }
    }
    if (! merged.problems.isEmpty())
        return merged;

    if (rows != nullptr)
    {
        // Set even when every row was reported, so an empty list tells "all rendered" apart from
        // "no manifest".
        merged.notRendered.emplace();
        for (size_t row = 0; row < rows->size(); ++row)
            if (byOutput.count (fileIdentity ((*rows)[row].output)) == 0)
                merged.notRendered->emplace_back ((int) (row % (size_t) merged.shardCount), (*rows)[row]);
    }
    return merged;
}

int print (const Merged& merged, bool json, std::ostream& out, std::ostream& err)
{
    for (const auto& problem : merged.problems)
        err << "zd9-render: " << problem << std::endl;
    // Nothing is summarised when the merge stopped; the problems alone are told.
    if (! merged.problems.isEmpty())
        return 2;

    // With json, `out` carries only the JSON lines and every other line goes to `err`.
    auto& text = json ? err : out;
    int failed = 0;
    std::set<int> resubmit;
    for (size_t i = 0; i < merged.files.size(); ++i)
    {
        const auto& record = merged.files[i];
        if (json)
            out << RunReport::toJsonLine (record) << "\n";
        if (record.status == "failed")
        {
            ++failed;
            resubmit.insert (merged.shardOfFile[i]);
            text << "failed (shard " << merged.shardOfFile[i] << "): " << PathText::shown (record.input) << ": " << record.error << "\n";
        }
    }
    // 0 without a manifest, where no row can be counted as not rendered.
    const auto notRendered = merged.notRendered ? (int) merged.notRendered->size() : 0;
    if (merged.notRendered)
        for (const auto& [shard, row] : *merged.notRendered)
        {
            resubmit.insert (shard);
            text << "not rendered (shard " << shard << "): " << PathText::shown (row.input) << "\n";
        }

    // Unfinished shards in order, those found and those that left nothing alike.
    std::map<int, juce::String> unfinished;
    for (const auto& [shard, why] : merged.unfinished)
    {
        resubmit.insert (shard);
        unfinished[shard] = shardsText (shard, shard) + " of " + juce::String (merged.shardCount) + " did not finish: " + why;
    }
    // Shards found and shards without files never overlap, so they are summed: a run (4,6) adds 3.
    int notFinished = (int) merged.unfinished.size();
    for (const auto& [first, last] : merged.withoutFiles)
    {
        notFinished += last - first + 1;
        unfinished[first] = shardsText (first, last) + " of " + juce::String (merged.shardCount)
                          + " did not finish: no report and no exit file: not started, or stopped before it wrote either; "
                            "its Slurm log may say more";
    }
    for (const auto& [shard, line] : unfinished)
        text << line << "\n";

    // Skipped records count as ok. Example: 10 records with 2 failed, plus 3 rows not rendered,
    // give "13 files: 8 ok, 2 failed, 3 not rendered".
    const auto files = (int) merged.files.size() + notRendered;
    text << files << " files: " << (files - failed - notRendered) << " ok, " << failed << " failed"
         << (merged.notRendered ? ", " + std::to_string (notRendered) + " not rendered" : std::string()) << "; "
         << (merged.shardCount - notFinished) << " of " << merged.shardCount << " shards finished\n";

    // Gaps and single shards are joined by arraySpec: gap (1,2) with shards 3 and 7 gives "1-3,7".
    auto runs = merged.withoutFiles;
    for (auto shard : resubmit)
        runs.emplace_back (shard, shard);
    if (runs.empty())
        text << "nothing to resubmit\n";
    else
        text << "resubmit shards: " << arraySpec (runs) << "\n";
    out.flush();
    // Exit code 1 exactly when some shard is to be resubmitted: a failed file, a row not rendered,
    // an unfinished shard or a shard that left no file.
    return runs.empty() ? 0 : 1;
}

int run (const RenderOptions& options, std::ostream& out, std::ostream& err)
{
    if (! options.manifestFile)
        return print (merge (*options.mergeReportsFolder), options.json, out, err);

    juce::StringArray errors;
    // The manifest is read with the same options as when rendering, so the rows and their outputs
    // match what the shards were given.
    const auto rows = Manifest::read (*options.manifestFile, options, errors);
    for (const auto& error : errors)
        err << "zd9-render: " << error << std::endl;
    if (! errors.isEmpty())
        return 2;
    return print (merge (*options.mergeReportsFolder, &rows), options.json, out, err);
}
} // namespace MergeReports
