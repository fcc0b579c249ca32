#pragma once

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
};

juce::String toJsonLine (const Record& record);

// Nothing for a line that is not a whole record (the torn last line of a killed run, say).
std::optional<Record> fromJsonLine (const juce::String& line);

// Every whole record in a report file, oldest first; none when there is no file.
std::vector<Record> readAll (const std::filesystem::path& file);

// Appends records to a report file from any thread.
class Writer
{
public:
    // On a problem returns nothing and says why in `error`.
    static std::unique_ptr<Writer> open (const std::filesystem::path& file, juce::String& error);
    ~Writer();

    // False when the line could not be written and flushed.
    bool append (const Record& record);

private:
    explicit Writer (std::FILE* f) : handle (f) {}

    std::mutex mutex;
    std::FILE* handle;
};
} // namespace RunReport
