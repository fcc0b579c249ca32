#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <memory>

// Files the renderer reads (inputs, noise, states, manifests, reports) are regular files and
// nothing else: a named pipe would block the run forever, a device never ends. The file is opened
// without blocking and then looked at, so what is refused is what would have been read.
namespace RegularFile
{
// Opens `path` for reading when it is a regular file. On a problem returns nothing and says why in
// `why`, as a phrase ("no such file", "it is a named pipe, not a file", "permission denied").
std::unique_ptr<juce::InputStream> open (const std::filesystem::path& path, juce::String& why);

// What kind of thing `path` is when it is not a regular file ("a named pipe", "a folder",
// "a link to nothing", ...), empty for a regular file or a name that does not exist.
juce::String describeIfNotRegular (const std::filesystem::path& path);
} // namespace RegularFile
