#pragma once

#include "tools/render/plan/RenderJob.h"

#include <vector>

// What a run will do, worked out and checked before anything is rendered: each input file with
// its output and settings, from the command line's files and folders or from a manifest.
namespace OutputPlan
{
struct Plan
{
    std::vector<RenderJob> jobs;
    std::vector<std::filesystem::path> walkedFolders;
    juce::StringArray usageErrors;     // the command line or manifest is wrong: nothing renders
    juce::StringArray unreadable;      // folders that could not be read: their files are missing
    juce::StringArray notEnteredAgain; // folders reached again through a link
};

// One input file gives the output file; anything else (several inputs, a folder) gives an output
// folder in which each file found in a folder keeps its path below that folder, and each file
// named on its own keeps its name.
Plan make (const RenderOptions& options);

// One line per clash that would destroy a file or a result: an output that is also a file the
// run reads (an input, a noise, state or profile file, through any path or link to it), an output
// inside a folder being walked for inputs, two inputs written to the same output, or a state or
// noise profile saved over a file the run reads or over an output.
juce::StringArray findClashes (const Plan& plan);

// The jobs of one shard: rows index, index + count, index + 2 count, ... of a manifest's jobs.
// Every shard plans and checks the whole manifest first, so all of them refuse the same clashes.
std::vector<RenderJob> shardOf (const std::vector<RenderJob>& jobs, RenderOptions::Shard shard);
} // namespace OutputPlan
