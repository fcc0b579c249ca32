/*
 * Defines which options are output settings and which are run options, and derives the manifest's
 * columns from the first list. Each output setting pairs its option with an optional manifest
 * column and a function that turns the options into hash lines. settingsSha256 joins those lines
 * in this vector's order, and manifestColumns walks the same vector, so one entry here reaches
 * both the hash and the manifest. Both lists are statics built on their first call.
 */
#include "tools/render/options/RenderSettings.h"

#include "tools/render/files/FileHash.h"

namespace RenderSettings
{
const std::vector<OutputSetting>& outputSettings()
{
    // The order here is the order of the hashed text: an entry put before others changes the hash
    // of every run. --block and --monitor always add a line, even at their defaults ("block 512").
    static const std::vector<OutputSetting> settings {
        { "--block", nullptr, [] (const RenderOptions& o) { return "block " + juce::String (o.blockSize) + "\n"; } },
        { "--monitor", nullptr, [] (const RenderOptions& o) { return juce::String ("monitor ") + (o.monitor ? "1" : "0") + "\n"; } },
        { "--learn", "learn",
          [] (const RenderOptions& o)
          {
              juce::String text;
              // Nine decimal places, so two ranges that differ only past the sixth decimal still
              // give different hash text.
              if (o.learnRange)
                  text << "learn " << juce::String (o.learnRange->startSeconds, 9) << ":" << juce::String (o.learnRange->endSeconds, 9) << "\n";
              // Each learn mode that is set adds its own line, so two combinations never give the
              // same text.
              if (o.learnAuto)
                  text << "learn auto\n";
              if (o.learnNone)
                  text << "learn none\n";
              return text;
          } },
        // Files by their contents: the same name may hold another noise or state next time.
        { "--noise", "noise", [] (const RenderOptions& o) { return o.noiseFile ? "noise " + sha256OfFile (*o.noiseFile) + "\n" : juce::String(); } },
        { "--state", "state", [] (const RenderOptions& o) { return o.stateFile ? "state " + sha256OfFile (*o.stateFile) + "\n" : juce::String(); } },
        { "--set", "set",
          [] (const RenderOptions& o)
          {
              juce::String text;
              // In the order the values were given, repeats included: the same values given in
              // another order give another hash.
              for (const auto& [id, value] : o.parameterValues)
                  text << "set " << id << "=" << juce::String (value, 9) << "\n";
              return text;
          } },
        { "--profile", "profile", [] (const RenderOptions& o) { return o.profileFile ? "profile " + sha256OfFile (*o.profileFile) + "\n" : juce::String(); } },
    };
    return settings;
}

const juce::StringArray& runOptions()
{
    static const juce::StringArray options { "-o", "--manifest", "--report", "--skip-done", "--dry-run", "--qc-report", "--shard", "--merge-reports",
                                             "--save-state", "--save-profile", "-j", "--quiet", "--json", "--list-parameters", "--version" };
    return options;
}

juce::StringArray manifestColumns()
{
    // The two fixed columns first, then the settings' columns in outputSettings order; settings
    // without a column (--block, --monitor) add none.
    juce::StringArray columns { "input", "output" };
    for (const auto& setting : outputSettings())
        if (setting.manifestColumn != nullptr)
            columns.add (setting.manifestColumn);
    return columns;
}
} // namespace RenderSettings
