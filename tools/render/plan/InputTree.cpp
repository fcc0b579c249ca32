/*
 * Walks a folder tree depth first, taking audio file names folder by folder in sorted order.
 * collect starts walk with an empty relative path and a set of canonical folder paths that is
 * shared by every level of the recursion. walk records a folder's canonical path before it reads
 * the folder, so a folder reached a second time through a link is reported and skipped. A read
 * error adds a line to unreadable and ends only that folder's walk.
 */
#include "tools/render/plan/InputTree.h"

#include "tools/render/formats/AudioFileIO.h"
#include "tools/render/files/PathText.h"

#include <algorithm>
#include <set>

namespace InputTree
{
namespace
{
namespace fs = std::filesystem;

// Lowercased so the system's message reads on from the sentence it ends.
juce::String describe (const std::error_code& error) { return juce::String (error.message()).toLowerCase(); }

void walk (const fs::path& folder, const fs::path& relative, std::set<fs::path>& entered, std::vector<Found>& found,
           juce::StringArray& unreadable, juce::StringArray& notEnteredAgain)
{
    std::error_code error;
    // canonical resolves links, so two routes to one folder give one identity.
    const auto identity = fs::canonical (folder, error);
    if (error)
    {
        unreadable.add ("cannot read the folder '" + PathText::shown (folder) + "': " + describe (error));
        return;
    }
    // The insert fails when this identity was already entered: a loop or a second link to the same
    // folder.
    if (! entered.insert (identity).second)
    {
        notEnteredAgain.add ("the folder '" + PathText::shown (folder) + "' leads back to '" + PathText::shown (identity)
                             + "', which is already walked: not entered again");
        return;
    }

    // All entries are read before any is used; an error partway drops this whole folder, so
    // nothing from it is found.
    std::vector<fs::directory_entry> entries;
    fs::directory_iterator it (folder, error);
    for (; ! error && it != fs::directory_iterator(); it.increment (error))
        entries.push_back (*it);
    if (error)
    {
        unreadable.add ("cannot read the folder '" + PathText::shown (folder) + "': " + describe (error));
        return;
    }
    // Sorted by the bytes of each name, because directory_iterator gives no fixed order; "B.wav"
    // comes before "a.wav".
    std::sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });

    for (const auto& entry : entries)
    {
        const auto name = entry.path().filename();
        // Files at the top level have no leading folder in their relative path.
        const auto path = relative.empty() ? name : relative / name;
        std::error_code statError;
        // statError is not checked: an entry whose type cannot be read counts as not a folder, and
        // it is kept when its extension matches.
        if (entry.is_directory (statError)) // follows links; loops are caught by the canonical path
            walk (entry.path(), path, entered, found, unreadable, notEnteredAgain);
        else if (AudioFileIO::isSupportedExtension (name))
            found.push_back ({ entry.path(), path });
    }
}
} // namespace

std::vector<Found> collect (const std::filesystem::path& folder, juce::StringArray& unreadable, juce::StringArray& notEnteredAgain)
{
    std::vector<Found> found;
    std::set<fs::path> entered;
    walk (folder, {}, entered, found, unreadable, notEnteredAgain);
    return found;
}
} // namespace InputTree
