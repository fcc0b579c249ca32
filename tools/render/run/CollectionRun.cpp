/*
 * Drives a render over a plan's jobs: run opens the report writer (reading the earlier report
 * first when done files are skipped) and the thumbnails' folder, then Collection renders the jobs
 * on a pool of filesAtOnce threads, and finish tallies them into stdout, stderr and an exit code.
 * Each pool job handles one job index and writes only its own elements of results, records and
 * skippedJobs, while RunStatus and the report writer take their own locks. A file counts as done
 * before only when the earlier report's last ok record for its output matches input hash, settings
 * hash, version and input name, and the output still hashes as it did. dryRun and pageOfReports
 * reuse the report reading without rendering.
 */
#include "tools/render/run/CollectionRun.h"

#include "tools/render/files/FileHash.h"
#include "tools/render/files/PathText.h"
#include "tools/render/options/SettingsHash.h"
#include "tools/render/plan/OutputFolder.h"
#include "tools/render/report/QualityPage.h"
#include "tools/render/report/RenderReport.h"
#include "tools/render/report/RunReport.h"
#include "tools/render/report/RunStatus.h"
#include "tools/render/run/OfflineRenderer.h"

#include <atomic>
#include <iostream>
#include <map>

namespace CollectionRun
{
namespace
{
using DoneBefore = std::map<std::filesystem::path, RunReport::Record>;

// The bytes a regular file holds; 0 for anything else (which fails when it is opened).
juce::int64 sizeOf (const std::filesystem::path& file)
{
    std::error_code error;
    // A failed is_regular_file sets the error and skips file_size; either failure leaves the error
    // set, so the result is 0.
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
    // A collection without a manifest opens its root once here; if that fails, rootProblem is kept
    // and every job reports it as its error.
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

// What a report of an earlier run says was done: the last "ok" record per output, by its exact name.
DoneBefore doneBefore (const std::filesystem::path& report)
{
    DoneBefore done;
    for (auto& record : RunReport::readAll (report))
        if (record.status == "ok")
            done[record.output] = std::move (record);
    return done;
}

// A file is done when its output still holds what the earlier run wrote from the same input
// with the same settings and version.
bool isDone (const DoneBefore& done, const RenderJob& job, const RunReport::Record& now)
{
    const auto found = done.find (job.output);
    if (found == done.end())
        return false;
    const auto& before = found->second;
    return before.inputSha256 == now.inputSha256 && before.settingsSha256 == now.settingsSha256 && before.version == now.version
        && before.input == now.input && sha256OfFile (job.output) == before.outputSha256;
}

// What the report keeps of a rendered file.
void describe (RunReport::Record& record, const RenderJob& job, const OfflineRenderer::Result& result)
{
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
    // Left unset unless --learn auto was used and the render succeeded.
    if (job.settings.learnAuto && result.ok)
        record.learntFromQuietest = result.learntFromQuietest;
    record.peakInDb = result.peakInDb;
    record.peakOutDb = result.peakOutDb;
    record.removedFollowsOutput = result.removedFollowsOutput;
    record.thumbnails = result.thumbnails;
}

// Where --qc-report keeps a file's thumbnails: PAGE-thumbnails/ beside the page, named by the
// output's name, so that the shards of one run never write the same picture.
std::filesystem::path thumbnailFolderOf (const std::filesystem::path& page)
{
    // A page "qc/page.html" gives the folder "qc/page-thumbnails".
    auto folder = page.parent_path() / page.stem();
    folder += "-thumbnails";
    return folder;
}

std::filesystem::path thumbnailStemOf (const std::filesystem::path& folder, const RenderJob& job)
{
    // The stem is the first 20 hex digits of the SHA-256 of the output's JSON path text, so jobs
    // with different outputs get different stems.
    return folder / sha256OfText (PathText::toJsonText (job.output)).substring (0, 20).toStdString();
}

// One run over a plan's jobs: each worker renders (or skips) one job and fills its own result.
class Collection
{
public:
    // The report is opened first: a run that cannot write it makes no output folder.
    Collection (const RenderOptions& runOptions, const std::vector<RenderJob>& runJobs, bool createsFolders,
                std::unique_ptr<RunReport::Writer> runReport, DoneBefore doneEarlier)
        : options (runOptions),
          jobs (runJobs),
          report (std::move (runReport)),
          done (std::move (doneEarlier)),
          outputFolders (options, createsFolders),
          filesAtOnce (juce::jmax (1, juce::jmin (options.jobs, (int) jobs.size()))),
          channelThreads (2 * filesAtOnce <= usableCpus()), // a second thread per stereo file while that leaves a core for each
          status (RunStatus::displayFor (options.quiet, options.json), (int) jobs.size(), totalBytes (jobs)),
          results (jobs.size()),
          records (jobs.size()),
          skippedJobs (jobs.size(), 0)
    {
    }

    // Counted from the Collection's construction, not from the first render.
    double wallSeconds() const { return (juce::Time::getMillisecondCounterHiRes() - startedMs) / 1000.0; }

    void renderAll()
    {
        {
            juce::ThreadPool pool (filesAtOnce);
            juce::WaitableEvent allDone;
            // The last pool job to finish signals; without jobs nothing would signal, hence the
            // check below. The pool's scope ends before close, so every pool job is over before
            // the live line ends.
            std::atomic<size_t> remaining { jobs.size() };
            for (size_t i = 0; i < jobs.size(); ++i)
                pool.addJob ([this, i, &remaining, &allDone]
                {
                    renderOne (i);
                    if (--remaining == 0)
                        allDone.signal();
                });
            if (! jobs.empty()) // a shard may hold no rows
                allDone.wait();
        }
        // Ends the live line before the summaries go out.
        status.close();
    }

    int finish (int unreadableFolders)
    {
        int ok = 0, failed = 0, skipped = 0;
        bool usageError = false;
        // Skipped jobs are counted but left out of the render report.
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

        // --quiet prints problems only: the failures were told as they came.
        if (options.json)
            std::cout << RenderReport::json (rendered);
        else if (! options.quiet)
            std::cout << RenderReport::text (rendered);

        if (! options.json && ! options.quiet)
            std::cerr << ok << " ok, " << failed << " failed, " << skipped << " skipped"
                      << (unreadableFolders > 0 ? ", " + juce::String (unreadableFolders) + " folders unreadable" : juce::String())
                      << std::endl;
        // A quality page or report that could not be written turns the exit code to 1, whatever
        // the files did.
        if (options.qualityPage)
            if (const auto problem = QualityPage::write (*options.qualityPage, records, wallSeconds()))
            {
                std::cerr << "zd9-render: " << *problem << std::endl;
                return 1;
            }
        if (reportFailed)
        {
            std::cerr << "zd9-render: the report '" << PathText::shown (*options.reportFile) << "' could not be written in full" << std::endl;
            return 1;
        }
        if (failed == 0 && unreadableFolders == 0)
            return 0;
        // One failed file whose failure was a usage error gives 2; other failures and unreadable
        // folders give 1.
        return usageError ? 2 : 1;
    }

private:
    static juce::int64 totalBytes (const std::vector<RenderJob>& jobs)
    {
        juce::int64 total = 0;
        for (const auto& job : jobs)
            total += sizeOf (job.input);
        return total;
    }

    void renderOne (size_t i)
    {
        const auto& job = jobs[i];
        // For the progress estimate; anything but a regular file counts 0 bytes.
        const auto bytes = sizeOf (job.input);
        RunReport::Record record;
        record.input = job.input;
        record.output = job.output;
        record.version = RenderOptions::version();
        // The hashes are only needed for a report; without one they stay empty.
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
            // Cannot throw: isDone has just found this output.
            const auto& earlier = done.at (job.output);
            // The skipped record repeats the earlier run's figures for the output still on disk,
            // so the report and the page describe it as before.
            record.outputSha256 = earlier.outputSha256;
            record.durationSeconds = earlier.durationSeconds;
            record.sampleRate = earlier.sampleRate;
            record.channels = earlier.channels;
            record.peakInDb = earlier.peakInDb;
            record.peakOutDb = earlier.peakOutDb;
            record.removedFollowsOutput = earlier.removedFollowsOutput;
            record.thumbnails = earlier.thumbnails;
            status.skipped (PathText::shown (record.input), bytes);
        }
        else
        {
            result = render (job, i, bytes);
            describe (record, job, result);
            if (result.ok && report != nullptr)
                record.outputSha256 = sha256OfFile (job.output);
            if (result.ok)
                status.finished (PathText::shown (record.input), PathText::shown (record.output), bytes, result.durationSeconds);
            else
                status.failed (result.error, bytes);
        }

        // A failed append does not stop the run; reportFailed makes finish return 1 at the end.
        if (report != nullptr && ! report->append (record))
            reportFailed = true;
        records[i] = std::move (record);
    }

    OfflineRenderer::Result render (const RenderJob& job, size_t i, juce::int64 bytes)
    {
        // A fresh renderer per job, so nothing of one file's state carries into the next.
        OfflineRenderer renderer (job.settings);
        renderer.useChannelThreads (channelThreads);
        if (options.qualityPage)
            renderer.drawThumbnails (thumbnailStemOf (thumbnailFolderOf (*options.qualityPage), job));
        OfflineRenderer::Result result;
        juce::String folderProblem;
        // When the folder cannot be opened, nothing is rendered and the result carries the
        // folder's error.
        if (auto folder = outputFolders.forJob (job, folderProblem))
            result = renderer.render (job.input, std::move (folder), job.outputBelow.filename(),
                                      [this, i, bytes] (double f) { status.progress ((int) i, bytes, f); });
        else
        {
            result.input = job.input;
            result.output = job.output;
            result.error = folderProblem;
        }
        if (job.manifestLine > 0 && ! result.ok)
            result.error = "manifest line " + juce::String (job.manifestLine) + ": " + result.error;
        return result;
    }

    const RenderOptions& options;
    const std::vector<RenderJob>& jobs;
    const std::unique_ptr<RunReport::Writer> report;
    const DoneBefore done;
    const OutputFolders outputFolders;
    const int filesAtOnce;
    const bool channelThreads;
    RunStatus status;
    std::vector<OfflineRenderer::Result> results;
    std::vector<RunReport::Record> records; // for the quality-control page
    std::vector<char> skippedJobs; // not vector<bool>: each job writes its own element
    std::atomic<bool> reportFailed { false };
    const double startedMs = juce::Time::getMillisecondCounterHiRes();
};
} // namespace

int run (const RenderOptions& options, const OutputPlan::Plan& plan)
{
    // The folders of a collection's outputs are made as needed; a single output file must go
    // into a folder that exists (a mistyped path makes no tree).
    const auto createsFolders = options.manifestFile.has_value() || options.inputs.size() > 1 || ! plan.walkedFolders.empty();

    std::unique_ptr<RunReport::Writer> report;
    DoneBefore done;
    if (options.reportFile)
    {
        // Read before the writer opens the same file; this run's records are appended to it, and a
        // torn last line is passed over when it is read.
        if (options.skipDone)
            done = doneBefore (*options.reportFile);
        juce::String error;
        report = RunReport::Writer::open (*options.reportFile, error);
        if (report == nullptr)
        {
            std::cerr << "zd9-render: " << error << std::endl;
            // Exits before any folder is made or any file rendered.
            return 2;
        }
    }

    if (options.qualityPage)
    {
        std::error_code error;
        // Made before the first render, so a folder that cannot be made ends the run with 2 before
        // any output is written.
        std::filesystem::create_directories (thumbnailFolderOf (*options.qualityPage), error);
        if (error)
        {
            std::cerr << "zd9-render: cannot make the thumbnails' folder for '" << PathText::shown (*options.qualityPage)
                      << "': " << error.message() << std::endl;
            return 2;
        }
    }

    Collection collection (options, plan.jobs, createsFolders, std::move (report), std::move (done));
    collection.renderAll();
    // Unreadable folders found while planning make the exit code 1 even when every file rendered.
    return collection.finish (plan.unreadable.size());
}

int dryRun (const RenderOptions& options, const OutputPlan::Plan& plan)
{
    // Hashes each input and its settings as a real run would and prints what it would do, but
    // writes nothing; only unreadable folders make it return 1.
    const auto done = options.skipDone ? doneBefore (*options.reportFile) : DoneBefore();
    size_t toSkip = 0;
    for (const auto& job : plan.jobs)
    {
        auto skip = false;
        if (options.skipDone)
        {
            RunReport::Record now;
            now.input = job.input;
            now.version = RenderOptions::version();
            now.inputSha256 = sha256OfFile (job.input);
            now.settingsSha256 = settingsSha256 (job.settings);
            skip = isDone (done, job, now);
        }
        toSkip += skip ? 1 : 0;
        if (! options.quiet)
            std::cout << (skip ? "skip    " : "render  ") << PathText::shown (job.input) << " -> " << PathText::shown (job.output) << "\n";
    }
    if (! options.quiet)
        std::cout << plan.jobs.size() << " files: " << plan.jobs.size() - toSkip << " to render, " << toSkip
                  << " to skip; nothing was rendered (--dry-run)" << std::endl;
    return plan.unreadable.isEmpty() ? 0 : 1;
}

// Merges the records of several reports, in the order given, into one page without rendering; a
// missing report or one that was not read in full ends with 1 before the page is written, and the
// page gets no wall time.
int pageOfReports (const RenderOptions& options)
{
    std::vector<RunReport::Record> records;
    for (const auto& report : options.inputs)
    {
        std::error_code ignored;
        if (! std::filesystem::exists (report, ignored))
        {
            std::cerr << "zd9-render: no report '" << PathText::shown (report) << "'" << std::endl;
            return 1;
        }
        juce::String problem;
        auto read = RunReport::readAll (report, problem);
        if (problem.isNotEmpty())
        {
            std::cerr << "zd9-render: the report " << problem << std::endl;
            return 1;
        }
        for (auto& record : read)
            records.push_back (std::move (record));
    }
    if (const auto problem = QualityPage::write (*options.qualityPage, records, std::nullopt))
    {
        std::cerr << "zd9-render: " << *problem << std::endl;
        return 1;
    }
    return 0;
}
} // namespace CollectionRun
