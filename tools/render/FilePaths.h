#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>

// Between JUCE's paths and the standard library's, as UTF-8 on every system (a plain std::string
// path means the ANSI code page on Windows).
inline std::filesystem::path toStdPath (const juce::File& file) { return std::filesystem::u8path (file.getFullPathName().toStdString()); }

inline juce::String toJuceString (const std::filesystem::path& path) { return juce::String::fromUTF8 (path.u8string().c_str()); }

// The same file reached through "..", "." or symbolic links gives the same key; a file that does
// not exist yet is keyed by its canonical folder and its name.
inline std::string fileIdentity (const juce::File& file)
{
    std::error_code ignored;
    const auto path = toStdPath (file);
    const auto canonical = std::filesystem::weakly_canonical (path, ignored);
    return (canonical.empty() ? path : canonical).lexically_normal().u8string();
}

// Puts `from` in the place of `to` in one step (rename, or MoveFileEx on Windows): a reader sees the
// old file or the new one, never neither, also on a filesystem other machines share. JUCE's
// moveFileTo deletes the target first and copies when renaming fails. Both must be in one folder.
inline bool renameOver (const juce::File& from, const juce::File& to)
{
    std::error_code error;
    std::filesystem::rename (toStdPath (from), toStdPath (to), error);
    return ! error;
}
