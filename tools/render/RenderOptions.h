#pragma once

#include "tools/render/UsableCpus.h"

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

    // Shard `index` of `count` renders the manifest's rows index, index + count, ... (0-based).
    struct Shard
    {
        static constexpr int kMaxCount = 1000000;
        int index = 0, count = 1;
    };

    std::vector<juce::File> inputs; // files, or folders walked for audio files
    juce::File output;
    std::optional<juce::File> manifestFile, reportFile;
    bool skipDone = false;
    std::optional<Shard> shard;
    std::optional<juce::File> mergeReportsFolder; // join the shard reports found there
    std::optional<juce::File> noiseFile;
    std::optional<LearnRange> learnRange;
    bool learnAuto = false; // --learn auto: from the stretches of each input that hold noise alone
    std::optional<juce::File> stateFile, saveStateFile;
    std::vector<std::pair<juce::String, float>> parameterValues; // --set, in the parameter's own units
    bool monitor = false;
    int blockSize = 512;
    int jobs = usableCpus();
    bool quiet = false, json = false;
    bool showHelp = false, listParameters = false, showVersion = false;

    bool learns() const { return noiseFile.has_value() || learnRange.has_value() || learnAuto; }
    bool setsParameter (const juce::String& id) const;

    // Parses argv; on a problem returns one line saying what is wrong.
    static std::pair<std::optional<RenderOptions>, juce::String> parse (const juce::StringArray& args);

    // START:END in seconds, START < END; nothing when the text is not that.
    static std::optional<LearnRange> parseLearnRange (const juce::String& text);

    // I/N with 0 <= I < N; nothing when the text is not that.
    static std::optional<Shard> parseShard (const juce::String& text);

    // ID=VALUE for a known parameter, inside its range; on a problem returns what is wrong.
    static std::optional<juce::String> parseSetting (const juce::String& text, std::pair<juce::String, float>& out);

    static juce::String usage();
    static juce::String version();
    static juce::String parameterList();
};
