#pragma once

#include "common/RegularFile.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

// The record of a collection run: one JSON line per file, appended and flushed as each file
// finishes, so a run that is killed keeps every record it finished, and a later run can tell
// what is done.
namespace RunReport
{
struct Record
{
    std::filesystem::path input, output; // exact names; in JSON as PathText writes them, losslessly
    juce::String status; // "ok", "failed" or "skipped"
    juce::String error;
    juce::String warning; // what writing changed in an output that was written (clipped samples)
    double durationSeconds = 0.0, sampleRate = 0.0, cpuSeconds = 0.0;
    int channels = 0;
    juce::String inputSha256, outputSha256, settingsSha256, version;
    std::optional<double> noiseLevelDb, noiseReductionDb;
    juce::String learntFrom;                 // what the profile was learnt from, as the report says it
    std::optional<bool> learntFromQuietest;  // with --learn auto: no pause found, the quietest parts taken
    std::optional<double> peakInDb, peakOutDb;        // dBFS, with --qc-report
    std::optional<double> removedFollowsOutput;       // with --qc-report: correlation of removed and output levels, -1 to 1
    std::optional<std::filesystem::path> thumbnails;  // with --qc-report: STEM-before.png, -after.png, -removed.png
};

// A record is one flat object of short members: a line longer than this (in UTF-8 bytes) is not one.
constexpr int kMaxLineBytes = 64 * 1024;

juce::String toJsonLine (const Record& record);

// Nothing for a line that is not a whole record (the torn last line of a killed run, say).
std::optional<Record> fromJsonLine (const juce::String& line);

// Every whole record in a report file, oldest first; none when there is no file. The file is read
// in 64 KiB blocks, and a line longer than kMaxLineBytes is passed over without being held whole.
// A report that is not a regular file, or cannot be read to its end, gives what was read and
// says why in `problem` (after the file's name: "is a named pipe, not a regular file").
std::vector<Record> readAll (const std::filesystem::path& file, juce::String& problem);
std::vector<Record> readAll (const std::filesystem::path& file);

// Appends records to a report file from any thread.
class Writer
{
public:
    // Only a regular file or a new one. A report whose last line was cut short (a full disk, an
    // edit by hand) gets a newline first, so that the next record starts a line of its own; the cut
    // line stays and is passed over as not a whole record. On a problem returns nothing and says
    // why in `error`.
    static std::unique_ptr<Writer> open (const std::filesystem::path& file, juce::String& error);

    // False when the line could not be written.
    bool append (const Record& record);

private:
    explicit Writer (RegularFile::Handle f) : file (std::move (f)) {}

    std::mutex mutex;
    RegularFile::Handle file;
};
} // namespace RunReport
