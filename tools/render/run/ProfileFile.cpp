/*
 * Loads a noise profile named on the command line and, when loading fails, puts "the noise
 * profile" in front of the loader's error so the message names what failed.
 */
#include "tools/render/run/ProfileFile.h"

#include "tools/render/files/PathText.h"

namespace ProfileFile
{
std::optional<NoiseProfileFile::Profile> read (const std::filesystem::path& file, juce::String& error)
{
    auto profile = NoiseProfileFile::load (file, PathText::shown (file), error);
    if (! profile)
        error = "the noise profile " + error;
    return profile;
}
} // namespace ProfileFile
