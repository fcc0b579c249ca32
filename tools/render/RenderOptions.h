#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

// What the user asked zd9-render to do, parsed and checked from the command line.
struct RenderOptions
{
    struct LearnRange
    {
        double startSeconds = 0.0, endSeconds = 0.0;
    };

    std::vector<juce::File> inputs;
    juce::File output;
    std::optional<juce::File> noiseFile;
    std::optional<LearnRange> learnRange;
    std::optional<juce::File> stateFile, saveStateFile;
    std::vector<std::pair<juce::String, float>> parameterValues; // --set, in the parameter's own units
    bool monitor = false;
    int blockSize = 512;
    int jobs = 1;
    bool quiet = false, json = false;
    bool showHelp = false, listParameters = false;

    bool learns() const { return noiseFile.has_value() || learnRange.has_value(); }
    bool setsParameter (const juce::String& id) const;

    // Parses argv; on a problem returns one line saying what is wrong.
    static std::pair<std::optional<RenderOptions>, juce::String> parse (const juce::StringArray& args);

    static juce::String usage();
    static juce::String parameterList();
};
