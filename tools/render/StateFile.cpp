/*
 * Reads a saved state file into memory whole. It refuses anything that is not a regular file or is
 * larger than the biggest state the plug-in accepts, and each refusal names the file as PathText
 * shows it.
 */
#include "tools/render/StateFile.h"

#include "plugin/StateDocument.h"
#include "tools/render/PathText.h"
#include "tools/render/RegularFile.h"

namespace StateFile
{
namespace
{
// The binary wrapper's 8-byte header and trailing zero around the largest document.
constexpr int kMaxStateBytes = StateDocument::kMaxDocumentBytes + 9;
} // namespace

bool read (const std::filesystem::path& file, juce::MemoryBlock& data, juce::String& error)
{
    const auto fail = [&] (const juce::String& why)
    {
        error = "cannot read the state file '" + PathText::shown (file) + "': " + why;
        return false;
    };

    juce::String why;
    auto stream = RegularFile::open (file, why);
    if (stream == nullptr)
        return fail (why);

    // The buffer is one byte larger than the limit, so a file of exactly kMaxStateBytes stops
    // short of filling it, while a larger one fills it; oversize is detected without reading
    // further.
    data.setSize ((size_t) kMaxStateBytes + 1, false);
    size_t held = 0;
    while (held < data.getSize())
    {
        const auto got = stream->read (static_cast<char*> (data.getData()) + held, (int) (data.getSize() - held));
        if (got <= 0)
            break;
        held += (size_t) got;
    }
    if (held > (size_t) kMaxStateBytes)
        return fail ("it is larger than " + juce::String (kMaxStateBytes) + " bytes, which no saved state is");
    // Stopping before the size taken at open means a read failed part way.
    if (! stream->isExhausted())
        return fail ("a read error at byte " + juce::String ((juce::int64) held));
    // Shrinks the buffer to the bytes actually read.
    data.setSize (held);
    return true;
}
} // namespace StateFile
