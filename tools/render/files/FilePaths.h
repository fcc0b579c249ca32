#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>

// Between JUCE's paths and the standard library's, as UTF-8 on every system (a plain std::string
// path means the ANSI code page on Windows). Only for names that are text: the renderer keeps the
// names it is given and finds as std::filesystem::path, the exact bytes.
inline std::filesystem::path toStdPath (const juce::File& file) { return std::filesystem::u8path (file.getFullPathName().toStdString()); }

// The same file reached through "..", "." or symbolic links gives the same key; a file that does
// not exist yet is keyed by its canonical folder and its name. Compared as bytes.
inline std::filesystem::path fileIdentity (const std::filesystem::path& path)
{
    std::error_code ignored;
    const auto canonical = std::filesystem::weakly_canonical (path, ignored);
    return (canonical.empty() ? path : canonical).lexically_normal();
}
