#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>

// Saved plug-in states named on the command line.
namespace StateFile
{
// Reads `file` whole when it is a regular file holding at most the largest state the plug-in
// accepts. Never reads more than one byte past that, so a huge file is refused without being read
// through; anything but a regular file is refused unread.
// On a problem returns false and says why in `error`.
bool read (const std::filesystem::path& file, juce::MemoryBlock& data, juce::String& error);

// A state file the user names must restore completely, where the plug-in itself would only log:
// empty when it does, else what is wrong with it.
juce::String checkRestores (const std::filesystem::path& file);
} // namespace StateFile
