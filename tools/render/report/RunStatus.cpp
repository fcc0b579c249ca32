/*
 * Reports a run's progress on stderr in one of three displays chosen once at the start: quiet, one
 * log line per file, or a single live terminal line redrawn in place. Each event from a worker
 * takes the mutex, counts the file through countDone, then writes a whole line, redraws the live
 * line, or both. writeLine wipes a shown live line in the same write, so a failure lands above the
 * status that is redrawn after it. lineShown records whether the cursor sits at the end of an
 * unended live line, which close ends with a newline.
 */
#include "tools/render/report/RunStatus.h"

#include <cstdio>

#if JUCE_WINDOWS
 #include <io.h>
 #define ZD9_ISATTY _isatty
 #define ZD9_FILENO _fileno
#else
 #include <unistd.h>
 #define ZD9_ISATTY isatty
 #define ZD9_FILENO fileno
#endif

namespace
{
// Rounds to whole minutes, never below one: 5400 s gives 90 minutes, shown as "1 h 30 min"; 29 s
// would still read "1 min".
juce::String duration (double seconds)
{
    const auto minutes = juce::jmax (1, juce::roundToInt (seconds / 60.0));
    if (minutes < 60)
        return juce::String (minutes) + " min";
    return juce::String (minutes / 60) + " h " + juce::String (minutes % 60) + " min";
}
} // namespace

RunStatus::Display RunStatus::displayFor (bool quiet, bool json)
{
    if (quiet || json) // with --json, everything is in the JSON
        return Display::quiet;
    // Redrawing a line in place only works on a terminal; a redirected stderr gets the log display
    // instead.
    if (ZD9_ISATTY (ZD9_FILENO (stderr)) != 0)
        return Display::live;
    return Display::log;
}

// startedMs is the start that the time-left estimate measures elapsed time from.
RunStatus::RunStatus (Display d, int numFiles, juce::int64 totalInputBytes)
    : display (d), total (numFiles), totalBytes (totalInputBytes), startedMs (juce::Time::getMillisecondCounterHiRes())
{
}

RunStatus::~RunStatus() { close(); }

void RunStatus::close()
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (lineShown)
        std::fputs ("\n", stderr);
    std::fflush (stderr);
    lineShown = false;
}

juce::String RunStatus::place() const
{
    return "[" + juce::String (done) + "/" + juce::String (total) + "]";
}

// Callers hold the mutex. Clearing lineShown tells the next drawLiveLine that the cursor is at the
// start of a fresh line below this one.
void RunStatus::writeLine (const juce::String& line)
{
    // One write per line, so lines from several threads never mix.
    const auto text = (lineShown ? "\r\033[K" : "") + line + "\n";
    std::fputs (text.toRawUTF8(), stderr);
    std::fflush (stderr);
    lineShown = false;
}

void RunStatus::drawLiveLine()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    auto line = place() + " " + juce::String (audioSecondsDone / 3600.0, 2) + " h of audio done";
    if (failures > 0)
        line << ", " << failures << " failed";
    // An estimate needs some bytes done to divide by, and there is none once every byte is done.
    if (doneBytes > 0 && totalBytes > doneBytes)
    {
        // Assumes a steady byte rate: elapsed time times bytes left over bytes done. With 120 s
        // gone and 1 GB of 4 GB done, 120 × 3 / 1 = 360 s, shown as "about 6 min left".
        const auto left = (now - startedMs) / 1000.0 * (double) (totalBytes - doneBytes) / (double) doneBytes;
        line << (left < 60.0 ? ", under a minute left" : ", about " + duration (left) + " left");
    }
    // No newline: the cursor stays at the line's end, so the next draw overwrites it.
    std::fputs (("\r\033[K" + line).toRawUTF8(), stderr);
    std::fflush (stderr);
    lineShown = true;
    lastDrawMs = now;
}

// Callers hold the mutex; skipped and failed files count towards done and doneBytes too, so the
// estimate covers every file.
void RunStatus::countDone (juce::int64 inputBytes)
{
    ++done;
    doneBytes += inputBytes;
}

void RunStatus::progress (int, juce::int64, double)
{
    if (display != Display::live)
        return;
    const std::lock_guard<std::mutex> lock (mutex);
    // Progress redraws at most once per 500 ms; finished, skipped and failed redraw every time.
    if (juce::Time::getMillisecondCounterHiRes() - lastDrawMs > 500.0)
        drawLiveLine();
}

void RunStatus::finished (const juce::String& input, const juce::String& output, juce::int64 inputBytes, double audioSeconds)
{
    const std::lock_guard<std::mutex> lock (mutex);
    countDone (inputBytes);
    audioSecondsDone += audioSeconds;
    if (display == Display::log)
        writeLine (place() + " ok: " + input + " -> " + output);
    else if (display == Display::live)
        drawLiveLine();
}

void RunStatus::skipped (const juce::String& input, juce::int64 inputBytes)
{
    const std::lock_guard<std::mutex> lock (mutex);
    countDone (inputBytes);
    if (display == Display::log)
        writeLine (place() + " skipped, done before: " + input);
    else if (display == Display::live)
        drawLiveLine();
}

void RunStatus::failed (const juce::String& error, juce::int64 inputBytes)
{
    const std::lock_guard<std::mutex> lock (mutex);
    countDone (inputBytes);
    ++failures;
    // A failure is printed in every display, quiet included. In the log it carries its place;
    // otherwise it starts with the program's name, and in the live display the status line is
    // drawn again below it.
    writeLine ((display == Display::log ? place() + " FAILED: " : juce::String ("zd9-render: ")) + error);
    if (display == Display::live)
        drawLiveLine();
}
