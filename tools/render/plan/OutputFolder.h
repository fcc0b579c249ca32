#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <filesystem>
#include <memory>

// A folder that outputs are written into, opened once. Every file in it is created, renamed and
// removed relative to the open folder, and every subfolder on the way down is entered without
// following links: a folder renamed away or swapped for a link while a run goes on cannot send an
// output anywhere else. (On Windows, which has no such calls, by path.)
class OutputFolder
{
public:
    // Opens `folder` (following a link the user named it by, as it is now); with `create`, makes it
    // and its parents first when missing. On a problem returns nothing and says why in `error`.
    static std::shared_ptr<OutputFolder> open (const std::filesystem::path& folder, bool create, juce::String& error);
    ~OutputFolder();

    OutputFolder (const OutputFolder&) = delete;
    OutputFolder& operator= (const OutputFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return where; }

    // The subfolder `relative` below this one (one or more names, no "..", no root), entered name by
    // name and, with `create`, made where missing. A name on the way that is a link, or not a
    // folder, is refused.
    std::shared_ptr<OutputFolder> enter (const std::filesystem::path& relative, bool create, juce::String& error) const;

    // A new file named `name` in this folder, opened for writing; never an existing one and never
    // through a link. Nothing when it cannot be made (errno says why).
    std::FILE* createNew (const std::filesystem::path& name) const;

    // Puts `from` in the place of `to` in one step, both in this folder.
    bool renameOver (const std::filesystem::path& from, const std::filesystem::path& to) const;

    bool remove (const std::filesystem::path& name) const;

private:
    OutputFolder (std::filesystem::path p, int descriptor) : where (std::move (p)), fd (descriptor) {}

    std::filesystem::path where;
    int fd = -1; // -1 on Windows
};
