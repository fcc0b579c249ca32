/*
 * Builds the list of render jobs from the options and checks it before anything is rendered.
 * `make` takes the jobs from a manifest when one is named. Otherwise it sends each input file to
 * the output, or to a child of the output folder, and walks input folders through InputTree,
 * recording them in walkedFolders. `findClashes` compares the fileIdentity of each output with
 * every file read, every walked folder and every earlier output. `shardOf` then keeps every
 * count-th job, starting at the shard's index.
 */
#include "tools/render/OutputPlan.h"

#include "tools/render/FilePaths.h"
#include "tools/render/InputTree.h"
#include "tools/render/Manifest.h"

#include <filesystem>
#include <map>

namespace OutputPlan
{
namespace
{
std::string identityOf (const juce::File& file) { return fileIdentity (file); }

// True only when `path` lies strictly below `folder`: the prefix must end at a separator, so
// '/a/bc' is not inside '/a/b', and a folder is not inside itself.
bool isInside (const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.compare (0, folder.size(), folder) == 0 && (path[folder.size()] == '/' || path[folder.size()] == '\\');
}
} // namespace

Plan make (const RenderOptions& options)
{
    Plan plan;
    // With a manifest, the jobs and usage errors come from it alone, and the inputs and the
    // output-is-a-file check are not looked at.
    if (options.manifestFile)
    {
        plan.jobs = Manifest::read (*options.manifestFile, options, plan.usageErrors);
        return plan;
    }

    // Only a single input that is not a folder treats the output as a file; any other case treats
    // it as a folder.
    const auto oneFile = options.inputs.size() == 1 && ! options.inputs.front().isDirectory();
    // The error is recorded, but the jobs are still built, so the caller sees every usage error at
    // once.
    if (! oneFile && options.output.existsAsFile())
        plan.usageErrors.add ("the output '" + options.output.getFullPathName() + "' is a file; several inputs or a folder need an output folder");

    for (const auto& input : options.inputs)
    {
        if (input.isDirectory())
        {
            plan.walkedFolders.push_back (input);
            // Each found file keeps its path relative to the walked folder, below the output
            // folder; InputTree::collect fills the plan's unreadable and notEnteredAgain lists
            // rather than adding jobs for them.
            for (const auto& found : InputTree::collect (input, plan.unreadable, plan.notEnteredAgain))
                plan.jobs.push_back ({ found.file, options.output.getChildFile (found.relativePath), options, 0 });
        }
        else
        {
            // manifestLine stays 0 because these jobs come from the command line.
            plan.jobs.push_back ({ input, oneFile ? options.output : options.output.getChildFile (input.getFileName()), options, 0 });
        }
    }
    return plan;
}

juce::StringArray findClashes (const Plan& plan)
{
    // emplace keeps the first description when several jobs read the same file, so the message
    // names the file as it was first given.
    std::map<std::string, juce::String> read; // identity -> how the user named it
    for (const auto& job : plan.jobs)
    {
        read.emplace (identityOf (job.input), "the input '" + job.input.getFullPathName() + "'");
        if (job.settings.noiseFile)
            read.emplace (identityOf (*job.settings.noiseFile), "the noise file '" + job.settings.noiseFile->getFullPathName() + "'");
        if (job.settings.stateFile)
            read.emplace (identityOf (*job.settings.stateFile), "the state file '" + job.settings.stateFile->getFullPathName() + "'");
    }
    std::vector<std::pair<std::string, juce::File>> walked;
    for (const auto& folder : plan.walkedFolders)
        walked.emplace_back (identityOf (folder), folder);

    juce::StringArray clashes;
    std::map<std::string, size_t> written; // identity -> the job written there first
    for (size_t i = 0; i < plan.jobs.size(); ++i)
    {
        const auto& output = plan.jobs[i].output;
        const auto identity = identityOf (output);
        // An output that is also a read file is reported for that alone; only otherwise is it
        // checked against the walked folders, and the first folder holding it is the one named.
        if (const auto found = read.find (identity); found != read.end())
            clashes.add ("the output '" + output.getFullPathName() + "' would replace " + found->second);
        else
            for (const auto& [folderIdentity, folder] : walked)
                if (isInside (identity, folderIdentity))
                {
                    clashes.add ("the output '" + output.getFullPathName() + "' lies inside the input folder '" + folder.getFullPathName()
                                 + "', which is being walked for inputs");
                    break;
                }

        // The map keeps the first job's index, so a second or third job aimed at the same identity
        // is each reported against the first job's input.
        const auto [first, isNew] = written.emplace (identity, i);
        if (! isNew)
            clashes.add ("the inputs '" + plan.jobs[first->second].input.getFullPathName() + "' and '" + plan.jobs[i].input.getFullPathName()
                         + "' would both be written to '" + output.getFullPathName() + "'");
    }
    return clashes;
}
std::vector<RenderJob> shardOf (const std::vector<RenderJob>& jobs, RenderOptions::Shard shard)
{
    std::vector<RenderJob> kept;
    // Takes rows index, index + count, and so on; for example, shard 1 of 3 over 7 jobs keeps rows
    // 1 and 4. A count of at least 1 is needed, as parseShard's 0 <= I < N gives.
    for (size_t row = (size_t) shard.index; row < jobs.size(); row += (size_t) shard.count)
        kept.push_back (jobs[row]);
    return kept;
}
} // namespace OutputPlan
