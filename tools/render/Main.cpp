// zd9-render: cleans audio files with the ZD-9 processor, as the plug-in would in a host.
#include "plugin/VellumorAudioProcessor.h"
#include "tools/render/files/FileHash.h"
#include "tools/render/report/MergeReports.h"
#include "tools/render/run/OfflineRenderer.h"
#include "tools/render/plan/OutputFolder.h"
#include "tools/render/plan/OutputPlan.h"
#include "tools/render/files/PathText.h"
#include "tools/render/report/RenderReport.h"
#include "tools/render/report/RunReport.h"
#include "tools/render/report/RunStatus.h"
#include "tools/render/options/SettingsHash.h"
#include "tools/render/run/StateFile.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <iostream>
#include <map>
#include <set>

namespace
{
// Collects the processor's "[ZD-9] ..." lines while a state file is checked.
struct CollectingLogger : juce::Logger
{
    juce::StringArray lines;
    void logMessage (const juce::String& message) override { lines.add (message); }
};

// A state file the user names must restore completely; the plug-in itself would only log.
juce::String checkStateFile (const std::filesystem::path& file)
{
    juce::MemoryBlock state;
    juce::String error;
    if (! StateFile::read (file, state, error))
        return error;

    CollectingLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    {
        VellumorAudioProcessor scratch;
        scratch.setStateInformation (state.getData(), (int) state.getSize());
    }
    juce::Logger::setCurrentLogger (nullptr);

    for (const auto& line : logger.lines)
        if (! line.contains ("attempting read anyway"))
            return "the state file '" + PathText::shown (file.filename()) + "' is not usable: " + line.fromFirstOccurrenceOf ("[ZD-9] ", false, false);
    return {};
}

// The bytes a regular file holds; 0 for anything else (which fails when it is opened).
juce::int64 sizeOf (const std::filesystem::path& file)
{
    std::error_code error;
    const auto size = std::filesystem::is_regular_file (file, error) ? std::filesystem::file_size (file, error) : 0;
    return error ? 0 : (juce::int64) size;
}

// Where each job's output goes. A collection's output folder is opened once, before the first
// file: every output below it is written relative to it, so swapping it (or a folder in it) for a
// link during the run cannot send a file elsewhere. A single output's or a manifest row's folder
// is opened when its file is written (a manifest may name thousands of folders).
class OutputFolders
{
public:
    OutputFolders (const RenderOptions& options, bool createsFolders)
        : creates (createsFolders), collection (createsFolders && ! options.manifestFile)
    {
        if (collection)
            root = OutputFolder::open (options.output, true, rootProblem);
    }

    std::shared_ptr<OutputFolder> forJob (const RenderJob& job, juce::String& error) const
    {
        juce::String why;
        std::shared_ptr<OutputFolder> folder;
        if (! collection)
            folder = OutputFolder::open (job.outputFolder, creates, why);
        else if (root != nullptr)
            folder = root->enter (job.outputBelow.parent_path(), true, why);
        else
            why = rootProblem;
        if (folder == nullptr)
            error = "cannot write '" + PathText::shown (job.output) + "': " + why;
        return folder;
    }

private:
    bool creates, collection;
    std::shared_ptr<OutputFolder> root;
    juce::String rootProblem;
};

int fail (const juce::String& message, int code)
{
    std::cerr << "zd9-render: " << message << std::endl;
    return code;
}

// What a report of an earlier run says was done: the last "ok" record per output, by its exact name.
std::map<std::filesystem::path, RunReport::Record> doneBefore (const std::filesystem::path& report)
{
    std::map<std::filesystem::path, RunReport::Record> done;
    for (auto& record : RunReport::readAll (report))
        if (record.status == "ok")
            done[record.output] = std::move (record);
    return done;
}

// A file is done when its output still holds what the earlier run wrote from the same input
// with the same settings and version.
bool isDone (const std::map<std::filesystem::path, RunReport::Record>& done, const RenderJob& job, const RunReport::Record& now)
{
    const auto found = done.find (job.output);
    if (found == done.end())
        return false;
    const auto& before = found->second;
    return before.inputSha256 == now.inputSha256 && before.settingsSha256 == now.settingsSha256 && before.version == now.version
        && before.input == now.input && sha256OfFile (job.output) == before.outputSha256;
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
        if (const auto stateProblem = checkStateFile (stateFile); stateProblem.isNotEmpty())
            return fail (stateProblem, 1);

    std::unique_ptr<RunReport::Writer> report;
    std::map<std::filesystem::path, RunReport::Record> done;
    if (options.reportFile)
    {
        if (options.skipDone)
            done = doneBefore (*options.reportFile);
        juce::String error;
        report = RunReport::Writer::open (*options.reportFile, error);
        if (report == nullptr)
            return fail (error, 2);
    }

    const auto& jobs = plan.jobs;
    // The folders of a collection's outputs are made as needed; a single output file must go
    // into a folder that exists (a mistyped path makes no tree).
    const auto createsFolders = options.manifestFile.has_value() || options.inputs.size() > 1 || ! plan.walkedFolders.empty();
    juce::int64 totalBytes = 0;
    for (const auto& job : jobs)
        totalBytes += sizeOf (job.input);

    const OutputFolders outputFolders (options, createsFolders);

    // Files at once, and a second thread per stereo file while that leaves a core for each.
    const auto filesAtOnce = juce::jmax (1, juce::jmin (options.jobs, (int) jobs.size()));
    const auto channelThreads = 2 * filesAtOnce <= usableCpus();
    RunStatus status (RunStatus::displayFor (options.quiet, options.json), (int) jobs.size(), totalBytes);
    std::vector<OfflineRenderer::Result> results (jobs.size());
    std::vector<char> skippedJobs (jobs.size(), 0); // not vector<bool>: each job writes its own element
    std::atomic<bool> reportFailed { false };

    {
        juce::ThreadPool pool (filesAtOnce);
        juce::WaitableEvent allDone;
        std::atomic<size_t> remaining { jobs.size() };
        for (size_t i = 0; i < jobs.size(); ++i)
        {
            pool.addJob ([&, i]
            {
                const auto& job = jobs[i];
                const auto bytes = sizeOf (job.input);
                RunReport::Record record;
                record.input = job.input;
                record.output = job.output;
                record.version = RenderOptions::version();
                if (report != nullptr)
                {
                    record.inputSha256 = sha256OfFile (job.input);
                    record.settingsSha256 = settingsSha256 (job.settings);
                }

                auto& result = results[i];
                if (options.skipDone && isDone (done, job, record))
                {
                    skippedJobs[i] = 1;
                    result.ok = true;
                    result.input = job.input;
                    result.output = job.output;
                    record.status = "skipped";
                    record.outputSha256 = done.at (job.output).outputSha256;
                    status.skipped (PathText::shown (record.input), bytes);
                }
                else
                {
                    OfflineRenderer renderer (job.settings);
                    renderer.useChannelThreads (channelThreads);
                    juce::String folderProblem;
                    if (auto folder = outputFolders.forJob (job, folderProblem))
                        result = renderer.render (job.input, std::move (folder), job.outputBelow.filename(),
                                                  [&status, i, bytes] (double f) { status.progress ((int) i, bytes, f); });
                    else
                    {
                        result = {};
                        result.input = job.input;
                        result.output = job.output;
                        result.error = folderProblem;
                    }
                    if (job.manifestLine > 0 && ! result.ok)
                        result.error = "manifest line " + juce::String (job.manifestLine) + ": " + result.error;

                    record.status = result.ok ? "ok" : "failed";
                    record.error = result.error;
                    record.warning = result.warning;
                    record.durationSeconds = result.durationSeconds;
                    record.sampleRate = result.sampleRate;
                    record.channels = result.channels;
                    record.cpuSeconds = result.cpuSeconds;
                    record.noiseLevelDb = result.noiseLevelDb;
                    record.noiseReductionDb = result.noiseReductionDb;
                    record.learntFrom = result.learntFrom;
                    if (job.settings.learnAuto && result.ok)
                        record.learntFromQuietest = result.learntFromQuietest;
                    if (result.ok && report != nullptr)
                        record.outputSha256 = sha256OfFile (job.output);

                    if (result.ok)
                        status.finished (PathText::shown (record.input), PathText::shown (record.output), bytes, result.durationSeconds);
                    else
                        status.failed (result.error, bytes);
                }

                if (report != nullptr && ! report->append (record))
                    reportFailed = true;
                if (--remaining == 0)
                    allDone.signal();
            });
        }
        if (! jobs.empty()) // a shard may hold no rows
            allDone.wait();
    }

    status.close();

    int ok = 0, failed = 0, skipped = 0;
    bool usageError = false;
    std::vector<OfflineRenderer::Result> rendered;
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        if (skippedJobs[i])
            ++skipped;
        else if (results[i].ok)
            ++ok;
        else
            ++failed;
        usageError = usageError || results[i].usageError;
        if (! skippedJobs[i])
            rendered.push_back (results[i]);
    }

    if (options.json)
        std::cout << RenderReport::json (rendered);
    else
        std::cout << RenderReport::text (rendered);

    const auto folderProblems = plan.unreadable.size();
    if (! options.json)
        std::cerr << ok << " ok, " << failed << " failed, " << skipped << " skipped"
              << (folderProblems > 0 ? ", " + juce::String (folderProblems) + " folders unreadable" : juce::String()) << std::endl;
    if (reportFailed)
        return fail ("the report '" + PathText::shown (*options.reportFile) + "' could not be written in full", 1);
    if (failed == 0 && folderProblems == 0)
        return 0;
    return usageError ? 2 : 1;
}
