/*
 * Merges the per-shard JSONL reports of one split run found in a folder. The shard count N comes
 * from file names of the form shard-I-of-N, and all names must agree on it. Each shard's exit file
 * decides whether that shard finished. Its records are then folded into one list keyed by output
 * identity, and files and shardOfFile stay index-aligned. With manifest rows, records for outputs
 * no longer listed are dropped, and rows with no record are listed as not rendered. print reports
 * the result and the shards to resubmit, in the list form sbatch --array takes.
 */
#include "tools/render/MergeReports.h"

#include "tools/render/FilePaths.h"
#include "tools/render/Manifest.h"
#include "tools/render/PathText.h"

#include <ostream>
#include <set>

namespace MergeReports
{
namespace
{
// index counts from zero, count is N, and kind is the extension.
struct ShardFile
{
    int index = -1, count = 0;
    juce::String kind; // "jsonl" or "exit"
};

// "shard-3-of-8.jsonl" -> { 3, 8, "jsonl" }; nothing for any other name.
std::optional<ShardFile> parseName (const juce::String& name)
{
    if (! name.startsWith ("shard-"))
        return std::nullopt;
    const auto rest = name.substring (6);
    const auto index = rest.upToFirstOccurrenceOf ("-of-", false, false);
    const auto count = rest.fromFirstOccurrenceOf ("-of-", false, false).upToFirstOccurrenceOf (".", false, false);
    const auto kind = rest.fromFirstOccurrenceOf (".", false, false);
    // The seven-digit limit keeps getIntValue within int range. Empty, signed or non-digit text is
    // refused.
    const auto isNumber = [] (const juce::String& t) { return t.isNotEmpty() && t.length() <= 7 && t.containsOnly ("0123456789"); };
    // kind is everything after the first dot, so names such as shard-3-of-8.jsonl.bak are refused.
    if (! rest.contains ("-of-") || ! isNumber (index) || ! isNumber (count) || (kind != "jsonl" && kind != "exit"))
        return std::nullopt;
    ShardFile file { index.getIntValue(), count.getIntValue(), kind };
    // Indices run from 0 to count-1, so shard-8-of-8 is refused.
    if (file.count < 1 || file.index >= file.count)
        return std::nullopt;
    return file;
}

// Why a shard's exit file does not say it ran to its end; nothing when it does (0: every file
// done, 1: some failed).
std::optional<juce::String> unfinishedBecause (const juce::File& exitFile)
{
    if (! exitFile.existsAsFile())
        return juce::String ("no exit file: still running, or stopped before it ended (time limit, node failure, "
                             "scancel); its Slurm log may say more");
    const auto text = exitFile.loadFileAsString().trim();
    // At most three digits are read as an exit code.
    if (text.isEmpty() || text.length() > 3 || ! text.containsOnly ("0123456789"))
        return "its exit file holds '" + text.substring (0, 20) + "', not an exit code";
    const auto code = text.getIntValue();
    if (code == 0 || code == 1)
        return std::nullopt;
    if (code == 2)
        return juce::String ("exit code 2: the command line or the manifest was refused; its Slurm log says why");
    // Codes above 128 are read as signals: 137 means signal 9.
    if (code > 128)
        return "exit code " + text + ": the renderer was stopped by signal " + juce::String (code - 128);
    return "exit code " + text;
}

// 1,2,3,7 -> "1-3,7", as sbatch --array takes it.
juce::String arraySpec (const std::set<int>& shards)
{
    juce::StringArray parts;
    for (auto it = shards.begin(); it != shards.end();)
    {
        auto last = it;
        // The range is extended while the next shard is one more than the last. Example: {1,2,3,7}
        // gives 1-3, then 7. An empty set gives an empty string.
        while (std::next (last) != shards.end() && *std::next (last) == *last + 1)
            ++last;
        parts.add (*last == *it ? juce::String (*it) : juce::String (*it) + "-" + juce::String (*last));
        it = std::next (last);
    }
    return parts.joinIntoString (",");
}
} // namespace

Merged merge (const std::filesystem::path& folderPath, const std::vector<RenderJob>* rows)
{
    const juce::File folder (juce::String::fromUTF8 (folderPath.u8string().c_str()));
    Merged merged;
    if (! folder.isDirectory())
    {
        merged.problems.add ("'" + folder.getFullPathName() + "' is not a folder");
        return merged;
    }

    std::set<int> counts;
    // Both .jsonl and .exit names add their N, so one stray name from another split makes the
    // merge refuse.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "shard-*"))
        if (const auto shard = parseName (file.getFileName()))
            counts.insert (shard->count);
    if (counts.empty())
    {
        merged.problems.add ("no shard reports (shard-I-of-N.jsonl) in '" + folder.getFullPathName() + "'");
        return merged;
    }
    if (counts.size() > 1)
    {
        juce::StringArray names;
        for (auto count : counts)
            names.add (juce::String (count));
        merged.problems.add ("'" + folder.getFullPathName() + "' holds shards of runs split " + names.joinIntoString (" and ")
                             + " ways; merge one run at a time");
        return merged;
    }
    merged.shardCount = *counts.begin();

    // An output belongs to one shard while the manifest and the shard count stay; within a report
    // the later record is the later run. A "skipped" record confirms the "ok" before it.
    std::set<std::filesystem::path> rowOutputs;
    if (rows != nullptr)
        for (const auto& row : *rows)
            rowOutputs.insert (fileIdentity (row.output));

    std::map<std::filesystem::path, size_t> byOutput;
    // Every shard from 0 to N-1 is visited, even one with no files. A missing exit file marks that
    // shard unfinished.
    for (int shard = 0; shard < merged.shardCount; ++shard)
    {
        const auto stem = "shard-" + juce::String (shard) + "-of-" + juce::String (merged.shardCount);
        if (const auto why = unfinishedBecause (folder.getChildFile (stem + ".exit")))
            merged.unfinished[shard] = *why;
        for (auto& record : RunReport::readAll (folderPath / (stem + ".jsonl").toStdString()))
        {
            const auto key = fileIdentity (record.output);
            if (rows != nullptr && rowOutputs.count (key) == 0)
                continue; // a row since taken out of the manifest
            const auto found = byOutput.find (key);
            // The first record for an output is kept in shard order, then in report order.
            if (found == byOutput.end())
            {
                byOutput.emplace (key, merged.files.size());
                merged.files.push_back (std::move (record));
                merged.shardOfFile.push_back (shard);
                continue;
            }
            auto& kept = merged.files[found->second];
            const auto confirmsKept = record.status == "skipped" && kept.status == "ok";
            const auto sameShard = merged.shardOfFile[found->second] == shard;
            // A later record replaces the kept one if it comes from the same shard or the kept one
            // failed, unless it is a skipped following an ok. Example: failed in shard 0 then ok
            // in shard 3 keeps shard 3's record; ok then skipped in shard 2 keeps the ok.
            if (! confirmsKept && (sameShard || kept.status == "failed"))
            {
                kept = std::move (record);
                merged.shardOfFile[found->second] = shard;
            }
        }
    }

    if (rows != nullptr)
    {
        // The list is set even when it stays empty, so print shows a not-rendered count whenever
        // rows were given.
        merged.notRendered.emplace();
        for (size_t row = 0; row < rows->size(); ++row)
            if (byOutput.count (fileIdentity ((*rows)[row].output)) == 0)
                merged.notRendered->emplace_back ((int) (row % (size_t) merged.shardCount), (*rows)[row]);
    }
    return merged;
}

// Returns 2 on problems, 1 when any shard needs resubmitting, and 0 otherwise.
int print (const Merged& merged, bool json, std::ostream& out, std::ostream& err)
{
    for (const auto& problem : merged.problems)
        err << "zd9-render: " << problem << std::endl;
    if (! merged.problems.isEmpty())
        return 2;

    // In JSON mode, out carries only the JSON lines and the readable text goes to err.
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
    const auto notRendered = merged.notRendered ? (int) merged.notRendered->size() : 0;
    if (merged.notRendered)
        for (const auto& [shard, row] : *merged.notRendered)
        {
            resubmit.insert (shard);
            text << "not rendered (shard " << shard << "): " << PathText::shown (row.input) << "\n";
        }
    for (const auto& [shard, why] : merged.unfinished)
    {
        resubmit.insert (shard);
        text << "shard " << shard << " of " << merged.shardCount << " did not finish: " << why << "\n";
    }

    // Every record that did not fail counts as ok, including skipped ones.
    const auto files = (int) merged.files.size() + notRendered;
    text << files << " files: " << (files - failed - notRendered) << " ok, " << failed << " failed"
         << (merged.notRendered ? ", " + std::to_string (notRendered) + " not rendered" : std::string()) << "; "
         << (merged.shardCount - (int) merged.unfinished.size()) << " of " << merged.shardCount << " shards finished\n";
    if (resubmit.empty())
        text << "nothing to resubmit\n";
    else
        text << "resubmit shards: " << arraySpec (resubmit) << "\n";
    out.flush();
    return resubmit.empty() ? 0 : 1;
}

int run (const RenderOptions& options, std::ostream& out, std::ostream& err)
{
    // With no manifest, the merge runs without rows, so no records are filtered and no rows are
    // listed as not rendered.
    if (! options.manifestFile)
        return print (merge (*options.mergeReportsFolder), options.json, out, err);

    juce::StringArray errors;
    // Any manifest error, even a single bad row, returns 2 before merging.
    const auto rows = Manifest::read (*options.manifestFile, options, errors);
    for (const auto& error : errors)
        err << "zd9-render: " << error << std::endl;
    if (! errors.isEmpty())
        return 2;
    return print (merge (*options.mergeReportsFolder, &rows), options.json, out, err);
}
} // namespace MergeReports
