#pragma once

#include "plugin/NoiseProfileFile.h"

#include <filesystem>

// Noise profile files named on the command line (--profile, a manifest's profile column).
namespace ProfileFile
{
// The profile `file` holds; on a problem nothing, and `error` says what, naming the file.
std::optional<NoiseProfileFile::Profile> read (const std::filesystem::path& file, juce::String& error);
} // namespace ProfileFile
