#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>

// The SHA-256 of a regular file's bytes in lower-case hex, read in pieces; empty when it cannot be
// read or is not a regular file.
juce::String sha256OfFile (const std::filesystem::path& file);

// The SHA-256 of a text's UTF-8 bytes in lower-case hex.
juce::String sha256OfText (const juce::String& text);
