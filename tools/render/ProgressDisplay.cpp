/*
 * Writes progress to stderr under one mutex. update draws a live bar only when there is a single
 * file and stderr is a terminal. finish prints a closing line for each file whenever display is
 * enabled.
 */
#include "tools/render/ProgressDisplay.h"

#include <cstdio>
#include <unistd.h>

// Each entry starts at -1, so the first update is drawn even at 0%.
ProgressDisplay::ProgressDisplay (bool shouldShow, int numFiles)
    : enabled (shouldShow), live (shouldShow && numFiles == 1 && isatty (fileno (stderr)) != 0),
      shownPercent ((size_t) numFiles, -1)
{
}

juce::String ProgressDisplay::bar (double fraction)
{
    constexpr int width = 30;
    // Clamped so that a fraction outside 0..1 still gives a 30-wide bar; for example, 0.5 fills 15
    // cells and reads ' 50%'.
    const auto filled = juce::jlimit (0, width, (int) (fraction * width));
    return "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", width - filled) + "] "
         + juce::String (juce::roundToInt (fraction * 100.0)).paddedLeft (' ', 3) + "%";
}

void ProgressDisplay::update (int file, const juce::String& name, double fraction)
{
    if (! live)
        return;

    const std::lock_guard<std::mutex> lock (mutex);
    const auto percent = juce::roundToInt (fraction * 100.0);
    // Redrawing only when the rounded percent changes keeps a caller that reports every block from
    // flooding the terminal.
    if (percent == shownPercent[(size_t) file])
        return;
    shownPercent[(size_t) file] = percent;
    std::fprintf (stderr, "\r%s %s", bar (fraction).toRawUTF8(), name.toRawUTF8());
    std::fflush (stderr);
}

void ProgressDisplay::finish (int file, const juce::String& name, bool ok)
{
    if (! enabled)
        return;

    const std::lock_guard<std::mutex> lock (mutex);
    juce::ignoreUnused (file);
    // The leading \r overwrites the live bar; a failed file shows an empty bar followed by '
    // (failed)'.
    std::fprintf (stderr, "%s%s %s%s\n", live ? "\r" : "", bar (ok ? 1.0 : 0.0).toRawUTF8(), name.toRawUTF8(), ok ? "" : " (failed)");
    std::fflush (stderr);
}
