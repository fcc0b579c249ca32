/*
 * Collects the WAV, AIFF and FLAC files below a folder in a depth-first walk. The walk visits each
 * folder's entries in sorted name order and records every file with its path relative to the root.
 * A set of canonical folder paths, shared through the recursion, stops a folder reached again
 * through a link from being walked twice. Such folders, and unreadable ones, are reported as lines
 * of text instead of ending the walk.
 */
#include "tools/render/InputTree.h"

#include "tools/render/FilePaths.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace InputTree
{
namespace
{
namespace fs = std::filesystem;

void walk (const fs::path& folder, const juce::String& relative, std::set<fs::path>& entered, std::vector<Found>& found,
           juce::StringArray& unreadable, juce::StringArray& notEnteredAgain)
{
    std::error_code error;
    // The canonical path resolves links and '..', so one folder reached two ways gives one key.
    const auto identity = fs::canonical (folder, error);
    if (error)
    {
        unreadable.add ("cannot read the folder '" + toJuceString (folder) + "': " + juce::String (error.message()));
        return;
    }
    if (! entered.insert (identity).second)
    {
        notEnteredAgain.add ("the folder '" + toJuceString (folder) + "' leads back to '" + toJuceString (identity)
                      + "', which is already walked: not entered again");
        return;
    }

    std::vector<fs::directory_entry> entries;
    // Entries are gathered first so they can be sorted; an error partway through drops the whole
    // folder, not just the rest of it.
    fs::directory_iterator it (folder, error);
    for (; ! error && it != fs::directory_iterator(); it.increment (error))
        entries.push_back (*it);
    if (error)
    {
        unreadable.add ("cannot read the folder '" + toJuceString (folder) + "': " + juce::String (error.message()));
        return;
    }
    // Sorting by file name keeps the order stable whatever order the filesystem lists entries in.
    std::sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });

    for (const auto& entry : entries)
    {
        const auto name = toJuceString (entry.path().filename());
        // For example, 'a.wav' in subfolder 'take' under the root becomes 'take/a.wav'.
        const auto path = relative.isEmpty() ? name : relative + "/" + name;
        // An entry whose status cannot be read is neither a folder nor a file here, so it is
        // skipped.
        std::error_code statError;
        if (entry.is_directory (statError)) // follows links; loops are caught by the canonical path
            walk (entry.path(), path, entered, found, unreadable, notEnteredAgain);
        else if (entry.is_regular_file (statError) && isAudioFileName (name))
            found.push_back ({ juce::File (toJuceString (entry.path())), path });
    }
}
} // namespace

bool isAudioFileName (const juce::String& name)
{
    // The dot test stops a bare name such as 'wav' from counting, and 'Take.FLAC' counts because
    // the extension is lowercased.
    const auto extension = name.fromLastOccurrenceOf (".", false, false).toLowerCase();
    return name.contains (".") && (extension == "wav" || extension == "aif" || extension == "aiff" || extension == "flac");
}

std::vector<Found> collect (const juce::File& folder, juce::StringArray& unreadable, juce::StringArray& notEnteredAgain)
{
    std::vector<Found> found;
    std::set<fs::path> entered;
    // The root is walked with an empty relative path, so its own files get no leading '/'.
    walk (toStdPath (folder), {}, entered, found, unreadable, notEnteredAgain);
    return found;
}
} // namespace InputTree
