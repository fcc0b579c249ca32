#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

// What a run tells its user on stderr while it goes. On a terminal: one live line for the whole
// run (files done of all, hours of audio done, failures so far, time left), with each failure on
// a line of its own above it. In a log: one line per finished file with its place ("[312/10000]").
// With `quiet`, only the failures. Each failure is exactly one line. Safe from any thread.
class RunStatus
{
public:
    enum class Display { quiet, log, live };

    RunStatus (Display display, int numFiles, juce::int64 totalInputBytes);
    ~RunStatus();

    // While a file renders: `fraction` of `inputBytes` is done.
    void progress (int file, juce::int64 inputBytes, double fraction);

    void finished (const juce::String& input, const juce::String& output, juce::int64 inputBytes, double audioSeconds);
    void skipped (const juce::String& input, juce::int64 inputBytes);
    void failed (const juce::String& error, juce::int64 inputBytes);

    // Ends the live line, so what is printed next starts on a line of its own.
    void close();

    static Display displayFor (bool quiet, bool json);

private:
    void countDone (juce::int64 inputBytes);
    void drawLiveLine();
    void writeLine (const juce::String& line);
    juce::String place() const;

    std::mutex mutex;
    Display display;
    int total, done = 0, failures = 0;
    juce::int64 totalBytes, doneBytes = 0;
    double audioSecondsDone = 0.0;
    double startedMs;
    double lastDrawMs = 0.0;
    bool lineShown = false;
};
