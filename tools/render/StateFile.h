#pragma once

#include <juce_core/juce_core.h>

// Saved plug-in states named on the command line.
namespace StateFile
{
// Reads `file` whole when it holds at most the largest state the plug-in accepts. Never reads
// more than one byte past that, so a device or a huge file is refused without being read through.
// On a problem returns false and says why in `error`.
bool read (const juce::File& file, juce::MemoryBlock& data, juce::String& error);
} // namespace StateFile
