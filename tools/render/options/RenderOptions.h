#pragma once

#include "tools/render/run/UsableCpus.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <optional>
#include <string>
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

    // Paths are the exact bytes given (made absolute), never decoded: a name need not be text.
    std::vector<std::filesystem::path> inputs; // files, or folders walked for audio files
    std::filesystem::path output;
    std::optional<std::filesystem::path> manifestFile, reportFile;
    bool skipDone = false;
    bool dryRun = false; // plan and check, print the plan, render nothing
    std::optional<std::filesystem::path> qualityPage; // --qc-report: the quality-control page

    // --qc-report with report files (.jsonl) in place of inputs: a page from finished runs.
    bool makesPageOnly() const;
    std::optional<Shard> shard;
    std::optional<std::filesystem::path> mergeReportsFolder; // join the shard reports found there
    std::optional<std::filesystem::path> noiseFile;
    std::optional<LearnRange> learnRange;
    bool learnAuto = false; // --learn auto: from the stretches of each input that hold noise alone
    bool learnNone = false; // --learn none: no learn pass, Track Noise follows the noise alone
    std::optional<std::filesystem::path> stateFile, saveStateFile;
    std::optional<std::filesystem::path> profileFile;     // --profile: a noise profile file in place of learning
    std::optional<std::filesystem::path> saveProfileFile; // --save-profile: the profile, after learning
    std::vector<std::pair<juce::String, float>> parameterValues; // --set, in the parameter's own units
    bool monitor = false;
    int blockSize = 512;
    int jobs = usableCpus();
    bool quiet = false, json = false;
    bool showHelp = false, listParameters = false, showVersion = false;

    bool learns() const { return noiseFile.has_value() || learnRange.has_value() || learnAuto; }
    bool setsParameter (const juce::String& id) const;
    bool tracksNoise() const; // --set trackNoise=1 given (the last --set of it wins)

    // Parses argv as the bytes it holds; on a problem returns one line saying what is wrong.
    static std::pair<std::optional<RenderOptions>, juce::String> parseArgv (const std::vector<std::string>& args);

    // The same from text (UTF-8).
    static std::pair<std::optional<RenderOptions>, juce::String> parse (const juce::StringArray& args);

    // A path argument: the exact bytes, taken from the working folder when relative.
    static std::filesystem::path pathArgument (const std::string& bytes);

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
