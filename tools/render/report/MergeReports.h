#pragma once

#include "tools/render/plan/RenderJob.h"
#include "tools/render/report/RunReport.h"

#include <iosfwd>
#include <map>

// Joins the reports of a manifest rendered in shards (zd9-render --shard I/N, one task each, as a
// Slurm job array runs them). Each shard leaves in one folder:
//   shard-I-of-N.jsonl   its run report, appended run after run
//   shard-I-of-N.exit    its exit code, written when the task ends (absent while it runs, or when
//                        it was stopped before it could write it)
namespace MergeReports
{
struct Merged
{
    int shardCount = 0;
    std::vector<RunReport::Record> files; // the last word on each output: ok (or skipped as done) or failed
    std::vector<int> shardOfFile;         // the shard each of `files` was rendered by
    std::map<int, juce::String> unfinished; // shard -> why it is not known to have run to its end
    std::vector<std::pair<int, int>> withoutFiles; // first-last runs of shards that left no file at all
    std::optional<std::vector<std::pair<int, RenderJob>>> notRendered; // with the manifest: rows no report names, by shard
    juce::StringArray problems;           // nothing could be merged: why
};

// Works from the shard files that are there: the shard count in their names is checked (one count,
// no more than --shard takes), never used to size anything. Only regular files are read; a folder,
// a named pipe or a device by a shard's name is a problem. Given the manifest's rows, only their
// outputs count, a row no report names is not rendered (a shard still running, or one whose
// report could not be written), and a shard that holds no rows is not looked for.
Merged merge (const std::filesystem::path& folder, const std::vector<RenderJob>* rows = nullptr);

// Prints each failed file, each unfinished shard, a summary and the shards to resubmit (with
// `json`, the merged records go to `out` as JSON lines and all else to `err`). Returns the exit
// code: 0 when every file is done and every shard finished, 1 when a file failed or a shard did
// not finish, 2 when there was nothing to merge.
int print (const Merged& merged, bool json, std::ostream& out, std::ostream& err);

// zd9-render --merge-reports DIR [--manifest FILE.csv] [--json]: merges and prints.
int run (const RenderOptions& options, std::ostream& out, std::ostream& err);
} // namespace MergeReports
