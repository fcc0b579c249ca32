#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The audio files below a folder, for a collection run.
namespace InputTree
{
struct Found
{
    juce::File file;
    juce::String relativePath; // below the folder walked, with '/' between parts
};

// Walks `folder` recursively for files ending in .wav, .aif, .aiff or .flac in any letter case,
// in a stable (sorted) order. A folder that cannot be read adds a line to `unreadable`; one reached
// again through a link (a loop) is not entered again and adds a line to `notEnteredAgain`.
std::vector<Found> collect (const juce::File& folder, juce::StringArray& unreadable, juce::StringArray& notEnteredAgain);

bool isAudioFileName (const juce::String& name);
} // namespace InputTree
