#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <vector>

// Progress on stderr. One file on a terminal gets a live bar; several files (or a log that is not
// a terminal) get one line per file as it finishes. Safe to call from the rendering threads.
class ProgressDisplay
{
public:
    ProgressDisplay (bool enabled, int numFiles);

    void update (int file, const juce::String& name, double fraction);
    void finish (int file, const juce::String& name, bool ok);

private:
    static juce::String bar (double fraction);

    std::mutex mutex;
    bool enabled, live;
    std::vector<int> shownPercent;
};
