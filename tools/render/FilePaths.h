#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>

// Between JUCE's paths and the standard library's, as UTF-8 on every system (a plain std::string
// path means the ANSI code page on Windows).
inline std::filesystem::path toStdPath (const juce::File& file) { return std::filesystem::u8path (file.getFullPathName().toStdString()); }

inline juce::String toJuceString (const std::filesystem::path& path) { return juce::String::fromUTF8 (path.u8string().c_str()); }
