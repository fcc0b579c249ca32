#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <vector>

// The audio files below a folder, for a collection run.
namespace InputTree
{
struct Found
{
    std::filesystem::path file;         // the exact name the file system gave
    std::filesystem::path relativePath; // below the folder walked
};

// Walks `folder` recursively for names ending in .wav, .aif, .aiff or .flac in any letter case, in
// a stable (sorted by bytes) order. Every such name that is not a folder is found, whatever it is
// (a link to nothing, a named pipe): opening it then says what it is, so no file goes unnamed. A
// folder that cannot be read adds a line to `unreadable`; one reached again through a link (a
// loop) is not entered again and adds a line to `notEnteredAgain`.
std::vector<Found> collect (const std::filesystem::path& folder, juce::StringArray& unreadable, juce::StringArray& notEnteredAgain);
} // namespace InputTree
