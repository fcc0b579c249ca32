/*
 * Builds the list of render jobs from a manifest or from the command line's files and folders,
 * checks every planned output against the files the run reads or saves, and picks out one shard's
 * share of the jobs. make fills a Plan with jobs, the folders it walked and its error lists.
 * findClashes works only from that Plan and compares files by fileIdentity, so two spellings of
 * one file meet under one map key. shardOf takes every count-th job, starting at the shard's
 * index.
 */
#include "tools/render/plan/OutputPlan.h"

#include "tools/render/files/FilePaths.h"
#include "tools/render/plan/InputTree.h"
#include "tools/render/plan/Manifest.h"
#include "tools/render/files/PathText.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace OutputPlan
{
namespace
{
namespace fs = std::filesystem;

juce::String shown (const fs::path& path) { return PathText::shown (path); }

// The names of a path, without the empty one a trailing separator leaves.
std::vector<fs::path> namesOf (const fs::path& path)
{
    std::vector<fs::path> names;
    // Iterating a path yields its names in order; "a/b/" yields "a", "b" and then an empty name,
    // so without the filter "a/b/" and "a/b" would count different numbers of names.
    for (const auto& name : path)
        if (! name.empty())
            names.push_back (name);
    return names;
}

// Whole names compared, so "out2" does not lie inside "out".
bool isInside (const fs::path& path, const fs::path& folder)
{
    // Example: path "out/x.wav" gives {out, x.wav} and folder "out" gives {out}; there are more
    // names and the first one matches, so it is inside. "out2/x" fails on the first name, and the
    // folder itself is not inside itself because it does not have more names.
    const auto inner = namesOf (path), outer = namesOf (folder);
    return inner.size() > outer.size() && std::equal (outer.begin(), outer.end(), inner.begin());
}

// Only plain names lead down from a folder: no root, no ".", no "..".
bool leadsDown (const fs::path& below)
{
    // An empty name means a trailing separator, so "a/" is refused as well as "/a", "a/./b" and
    // "a/../b".
    if (below.empty() || below.has_root_path())
        return false;
    return std::none_of (below.begin(), below.end(), [] (const fs::path& part) { return part.empty() || part == "." || part == ".."; });
}
} // namespace

Plan make (const RenderOptions& options)
{
    Plan plan;
    // The manifest's rows stand in for the inputs and the output, and walkedFolders stays empty,
    // so no output can clash with a walked folder.
    if (options.manifestFile)
    {
        plan.jobs = Manifest::read (*options.manifestFile, options, plan.usageErrors);
        return plan;
    }

    // With an error_code, a path that cannot be queried counts as neither existing nor a folder.
    std::error_code ignored;
    // Only a lone input that is not a folder makes the output name a file; every other case makes
    // it a folder.
    const auto oneFile = options.inputs.size() == 1 && ! fs::is_directory (options.inputs.front(), ignored);
    // The error is only recorded: jobs are still built, and the caller decides from usageErrors.
    if (! oneFile && fs::exists (options.output, ignored) && ! fs::is_directory (options.output, ignored))
        plan.usageErrors.add ("the output '" + shown (options.output) + "' is a file; several inputs or a folder need an output folder");

    for (const auto& input : options.inputs)
    {
        RenderJob job;
        job.input = input;
        // A folder's files reuse this one job, replacing its input and output for each file found.
        job.settings = options;
        if (fs::is_directory (input, ignored))
        {
            plan.walkedFolders.push_back (input);
            for (const auto& found : InputTree::collect (input, plan.unreadable, plan.notEnteredAgain))
            {
                job.input = found.file;
                // Each found file lands at options.output / relativePath, so the walked tree is
                // rebuilt below the output folder.
                job.setOutput (options.output, found.relativePath);
                plan.jobs.push_back (job);
            }
        }
        else
        {
            // The output is split so that outputBelow is a single name: "out/clean.wav" gives
            // folder "out" and name "clean.wav".
            if (oneFile)
                job.setOutput (options.output.parent_path(), options.output.filename());
            else
                job.setOutput (options.output, input.filename());
            plan.jobs.push_back (job);
        }
    }
    return plan;
}

juce::StringArray findClashes (const Plan& plan)
{
    // emplace keeps the first description: a file named both as an input and as a noise file is
    // reported as the input.
    std::map<fs::path, juce::String> read; // identity -> how the user named it
    for (const auto& job : plan.jobs)
    {
        read.emplace (fileIdentity (job.input), "the input '" + shown (job.input) + "'");
        if (job.settings.noiseFile)
            read.emplace (fileIdentity (*job.settings.noiseFile), "the noise file '" + shown (*job.settings.noiseFile) + "'");
        if (job.settings.stateFile)
            read.emplace (fileIdentity (*job.settings.stateFile), "the state file '" + shown (*job.settings.stateFile) + "'");
        if (job.settings.profileFile)
            read.emplace (fileIdentity (*job.settings.profileFile), "the noise profile '" + shown (*job.settings.profileFile) + "'");
    }

    // What a run saves besides its outputs: the state and the noise profile it learnt. Each
    // replaces whatever file its name leads to, so none may be a file the run reads.
    juce::StringArray clashes;
    std::map<fs::path, juce::String> saved;
    // Each job may save a state and a profile; a pointer to each optional lets one loop test and
    // read both.
    for (const auto& job : plan.jobs)
        for (const auto& [file, what] : { std::pair { &job.settings.saveStateFile, "the state saved to '" },
                                          std::pair { &job.settings.saveProfileFile, "the noise profile saved to '" } })
            if (*file)
                saved.emplace (fileIdentity (**file), what + shown (**file) + "'");
    // Every saved file that is also read gives one clash, whichever job reads it.
    for (const auto& [identity, what] : saved)
        if (const auto found = read.find (identity); found != read.end())
            clashes.add (what + " would replace " + found->second);
    // Identities of walked folders are computed once here, not again for each job.
    std::vector<std::pair<fs::path, fs::path>> walked;
    for (const auto& folder : plan.walkedFolders)
        walked.emplace_back (fileIdentity (folder), folder);

    std::map<fs::path, size_t> written; // identity -> the job written there first
    for (size_t i = 0; i < plan.jobs.size(); ++i)
    {
        const auto& job = plan.jobs[i];
        const auto& output = job.output;
        // Whatever a name holds, an output lies below its folder: written there by plain names.
        if (job.outputBelow.empty() || ! job.outputBelow.has_filename())
        {
            // An empty outputBelow, or one ending in a separator such as "a/", has no file name,
            // so the output would be a folder.
            clashes.add ("the output '" + shown (output) + "' names a folder, not a file");
            continue;
        }
        // Example: folder "out" and below "a/b.wav" normalize to {out, a, b.wav} against {out}, so
        // the output is inside; the check runs on normalized text, before any link is resolved.
        if (! leadsDown (job.outputBelow) || ! isInside (output.lexically_normal(), job.outputFolder.lexically_normal()))
        {
            clashes.add ("the output '" + shown (output) + "' would not lie inside the folder '" + shown (job.outputFolder) + "'");
            continue;
        }

        // Only the first of the read, saved and walked-folder clashes is reported for an output;
        // the duplicate check below runs in every case.
        const auto identity = fileIdentity (output);
        if (const auto found = read.find (identity); found != read.end())
            clashes.add ("the output '" + shown (output) + "' would replace " + found->second);
        else if (const auto same = saved.find (identity); same != saved.end())
            clashes.add ("the output '" + shown (output) + "' and " + same->second + " are one file");
        else
            for (const auto& [folderIdentity, folder] : walked)
                if (isInside (identity, folderIdentity))
                {
                    clashes.add ("the output '" + shown (output) + "' lies inside the input folder '" + shown (folder)
                                 + "', which is being walked for inputs");
                    break;
                }

        // The first job to claim an identity keeps it; each later job on the same output is
        // reported against that first one.
        const auto [first, isNew] = written.emplace (identity, i);
        if (! isNew)
            clashes.add ("the inputs '" + shown (plan.jobs[first->second].input) + "' and '" + shown (job.input)
                         + "' would both be written to '" + shown (output) + "'");
    }
    return clashes;
}
std::vector<RenderJob> shardOf (const std::vector<RenderJob>& jobs, RenderOptions::Shard shard)
{
    std::vector<RenderJob> kept;
    // Example: seven jobs with index 1 and count 3 give rows 1 and 4; an index at or past the end
    // gives none. The loop relies on count being at least 1.
    for (size_t row = (size_t) shard.index; row < jobs.size(); row += (size_t) shard.count)
        kept.push_back (jobs[row]);
    return kept;
}
} // namespace OutputPlan
