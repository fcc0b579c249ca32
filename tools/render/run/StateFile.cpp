#include "tools/render/run/StateFile.h"

#include "plugin/StateDocument.h"
#include "tools/render/files/PathText.h"
#include "tools/render/files/RegularFile.h"

namespace StateFile
{
namespace
{
// The binary wrapper's 8-byte header and trailing zero around the largest document.
constexpr int kMaxStateBytes = StateDocument::kMaxDocumentBytes + 9;
} // namespace

bool read (const std::filesystem::path& file, juce::MemoryBlock& data, juce::String& error)
{
    juce::String problem;
    if (RegularFile::load (file, kMaxStateBytes, data, problem))
        return true;
    error = "the state file '" + PathText::shown (file) + "' " + problem;
    return false;
}
} // namespace StateFile
