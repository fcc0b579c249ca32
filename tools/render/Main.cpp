// zd9-render: cleans audio files with the ZD-9 processor, as the plug-in would in a host.
// It only wires the rooms together: options, then the plan and its checks, then the run.
#include "tools/render/options/RenderOptions.h"
#include "tools/render/plan/OutputPlan.h"
#include "tools/render/report/MergeReports.h"
#include "tools/render/run/CollectionRun.h"
#include "tools/render/run/ProfileFile.h"
#include "tools/render/run/StateFile.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <set>

namespace
{
int fail (const juce::String& message, int code)
{
    std::cerr << "zd9-render: " << message << std::endl;
    return code;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    // As bytes: a file name given need not be text.
    const std::vector<std::string> args (argv + 1, argv + argc);

    const auto [parsed, problem] = RenderOptions::parseArgv (args);
    if (! parsed)
        return fail (problem, 2);
    const auto& options = *parsed;

    if (options.showHelp)
    {
        std::cout << RenderOptions::usage();
        return 0;
    }
    if (options.showVersion)
    {
        std::cout << RenderOptions::version() << std::endl;
        return 0;
    }
    if (options.listParameters)
    {
        std::cout << RenderOptions::parameterList();
        return 0;
    }
    if (options.mergeReportsFolder)
        return MergeReports::run (options, std::cout, std::cerr);
    if (options.makesPageOnly())
        return CollectionRun::pageOfReports (options);

    // Plan, check, then act: nothing renders while the command line or manifest is wrong, or
    // while any output would replace a file that is read, or another result.
    auto plan = OutputPlan::make (options);
    auto refusals = plan.usageErrors;
    refusals.addArray (OutputPlan::findClashes (plan));
    if (refusals.isEmpty() && plan.jobs.empty() && plan.unreadable.isEmpty())
        refusals.add ("no WAV, AIFF or FLAC files to clean");
    if (! refusals.isEmpty())
    {
        for (const auto& refusal : refusals)
            std::cerr << "zd9-render: " << refusal << std::endl;
        return fail ("nothing was rendered", 2);
    }
    if (options.shard)
        plan.jobs = OutputPlan::shardOf (plan.jobs, *options.shard);
    for (const auto& note : plan.notEnteredAgain)
        std::cerr << "zd9-render: " << note << std::endl;
    for (const auto& folder : plan.unreadable)
        std::cerr << "zd9-render: " << folder << std::endl;

    std::set<std::filesystem::path> stateFiles;
    for (const auto& job : plan.jobs)
        if (job.settings.stateFile)
            stateFiles.insert (*job.settings.stateFile);
    for (const auto& stateFile : stateFiles)
        if (const auto stateProblem = StateFile::checkRestores (stateFile); stateProblem.isNotEmpty())
            return fail (stateProblem, 1);

    // So are the noise profiles: a damaged one is refused before the first file, not at each.
    std::set<std::filesystem::path> profileFiles;
    for (const auto& job : plan.jobs)
        if (job.settings.profileFile)
            profileFiles.insert (*job.settings.profileFile);
    for (const auto& profileFile : profileFiles)
    {
        juce::String profileProblem;
        if (! ProfileFile::read (profileFile, profileProblem))
            return fail (profileProblem, 1);
    }

    return options.dryRun ? CollectionRun::dryRun (options, plan) : CollectionRun::run (options, plan);
}
