/*
 * Reads saved plug-in states and checks that one restores fully. It restores the state into a
 * throwaway processor while a collecting logger captures what the processor logs. checkRestores
 * calls read first, then puts the logger in place only for the restore. Any captured line except a
 * read-anyway warning makes the state unusable.
 */
#include "tools/render/run/StateFile.h"

#include "plugin/StateDocument.h"
#include "plugin/PluginProcessor.h"
#include "tools/render/files/PathText.h"
#include "common/RegularFile.h"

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
namespace
{
// Collects the processor's "[ZD-9] ..." lines while a state file is checked.
struct CollectingLogger : juce::Logger
{
    juce::StringArray lines;
    void logMessage (const juce::String& message) override { lines.add (message); }
};
} // namespace

juce::String checkRestores (const std::filesystem::path& file)
{
    juce::MemoryBlock state;
    juce::String error;
    if (! read (file, state, error))
        return error;

    CollectingLogger logger;
    // The current logger is process-wide, so it is installed only around the restore and cleared
    // before the captured lines are examined.
    juce::Logger::setCurrentLogger (&logger);
    {
        // The scope ends the processor's life before the logger is removed, so anything it logs
        // while being destroyed is captured too.
        PluginProcessor scratch;
        scratch.setStateInformation (state.getData(), (int) state.getSize());
    }
    juce::Logger::setCurrentLogger (nullptr);

    // Lines containing "attempting read anyway" are tolerated. The first other line becomes the
    // error, with the text up to and including the prefix removed.
    for (const auto& line : logger.lines)
        if (! line.contains ("attempting read anyway"))
            return "the state file '" + PathText::shown (file.filename()) + "' is not usable: " + line.fromFirstOccurrenceOf ("[ZD-9] ", false, false);
    return {};
}
} // namespace StateFile
