// Every option of zd9-render is either an output setting (hashed, and a manifest column where a
// row may give it) or a run option: a new option must say which before these tests pass.
#include "tools/render/files/FileHash.h"
#include "tools/render/options/RenderSettings.h"
#include "tools/render/options/SettingsHash.h"
#include "tools/render/plan/Manifest.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

namespace
{
// Collects capture group 1 of every match, so each pattern must capture the option itself in its
// first group; an option matched many times is kept once.
std::set<std::string> optionsIn (const std::string& text, const std::regex& pattern)
{
    std::set<std::string> found;
    for (std::sregex_iterator it (text.begin(), text.end(), pattern), end; it != end; ++it)
        found.insert ((*it)[1].str());
    return found;
}

// Puts both kinds into one set, so an option listed in both appears only once here; that is why
// the first test checks for overlap on its own.
std::set<std::string> classified()
{
    std::set<std::string> all;
    for (const auto& setting : RenderSettings::outputSettings())
        all.insert (setting.option);
    for (const auto& option : RenderSettings::runOptions())
        all.insert (option.toStdString());
    return all;
}

// The help's options: a dash after a space, a bracket or a parenthesis.
std::set<std::string> helpOptions()
{
    // A dash counts only at the start of the text or after whitespace, "[" or "(", so a hyphen
    // inside a word is not read as an option: "[-j N]" gives "-j" and "(--json)" gives "--json".
    return optionsIn (RenderOptions::usage().toStdString(), std::regex (R"((?:^|[\s\[(])(--?[a-z][a-z-]*))"));
}

// The man page's options: in bold, with troff's escaped dashes.
std::set<std::string> manPageOptions()
{
    // The path is built at compile time by joining ZD9_SOURCE_DIR with the string literal, so the
    // page is read from the source tree and not from an installed copy.
    auto page = juce::File (ZD9_SOURCE_DIR "/resources/linux/zd9-render.1").loadFileAsString().toStdString();
    // troff writes each dash as backslash-dash, so "\fB\-\-json" becomes "\fB--json" before the
    // bold pattern runs.
    page = std::regex_replace (page, std::regex (R"(\\-)"), "-");
    // Only options that come straight after a bold escape are taken, so dashes in the page's plain
    // prose are ignored.
    return optionsIn (page, std::regex (R"(\\fB(--?[a-z][a-z-]*))"));
}

// A fixed input and output are put in front of args so they parse as a complete command line. If
// parsing fails, the failure is recorded and an empty string is returned, so two failing parses
// compare equal and the EXPECT_NE that uses them fails too.
juce::String hashOf (const juce::StringArray& args)
{
    auto all = juce::StringArray { "in.wav", "-o", "out.wav" };
    all.addArray (args);
    const auto [options, problem] = RenderOptions::parse (all);
    EXPECT_TRUE (options.has_value()) << all.joinIntoString (" ") << ": " << problem;
    return options ? settingsSha256 (*options) : juce::String();
}

// Two files with different contents let each file-valued setting be given two paths whose contents
// differ.
struct RenderSettingsWithFiles : ::testing::Test
{
    // The temporary file only supplies a unique name; SetUp creates a directory under that name.
    juce::TemporaryFile folder;
    juce::File dir;
    void SetUp() override
    {
        dir = folder.getFile();
        // A fatal failure in SetUp makes gtest skip the test body.
        ASSERT_TRUE (dir.createDirectory());
        ASSERT_TRUE (dir.getChildFile ("a.bin").replaceWithText ("one"));
        ASSERT_TRUE (dir.getChildFile ("b.bin").replaceWithText ("two"));
    }
    void TearDown() override { dir.deleteRecursively(); }
    // Gives the absolute path whether or not the file exists, which lets output names such as
    // "r.jsonl" be given before anything writes them.
    juce::String path (const char* name) const { return dir.getChildFile (name).getFullPathName(); }
};
} // namespace

TEST (RenderSettings, EveryOptionInTheHelpAndTheManPageIsOfOneKind)
{
    const auto known = classified();
    for (const auto& [where, options] : std::map<std::string, std::set<std::string>> { { "--help", helpOptions() },
                                                                                       { "the man page", manPageOptions() } })
    {
        // Fails with the name of the source at fault when its pattern reads next to nothing,
        // instead of one missing-option failure for each option.
        EXPECT_GT (options.size(), 10u) << "no options read from " << where;
        for (const auto& option : options)
            EXPECT_TRUE (known.count (option)) << option << " (in " << where << ") is neither an output setting nor a run option";
        for (const auto& option : known)
            EXPECT_TRUE (options.count (option)) << option << " is missing from " << where;
    }
    // This check is needed because classified() merges the two kinds into one set.
    for (const auto& setting : RenderSettings::outputSettings())
        EXPECT_FALSE (RenderSettings::runOptions().contains (setting.option)) << setting.option << " is of both kinds";
}

TEST_F (RenderSettingsWithFiles, EachOutputSettingChangesTheHashAndNoRunOptionDoes)
{
    // For each output setting, two command lines that differ in it alone.
    const std::map<std::string, std::vector<std::pair<juce::StringArray, juce::StringArray>>> changes {
        { "--block", { { {}, { "--block", "256" } } } },
        { "--monitor", { { {}, { "--monitor" } } } },
        { "--learn", { { {}, { "--learn", "1:2" } }, { { "--learn", "1:2" }, { "--learn", "1:3" } }, { {}, { "--learn", "auto" } },
                       { { "--set", "trackNoise=1" }, { "--set", "trackNoise=1", "--learn", "none" } } } },
        { "--noise", { { {}, { "--noise", path ("a.bin") } }, { { "--noise", path ("a.bin") }, { "--noise", path ("b.bin") } } } },
        { "--state", { { {}, { "--state", path ("a.bin") } }, { { "--state", path ("a.bin") }, { "--state", path ("b.bin") } } } },
        { "--set", { { {}, { "--set", "purifyAmount=0.5" } }, { { "--set", "purifyAmount=0.5" }, { "--set", "purifyAmount=0.51" } } } },
        { "--profile", { { {}, { "--profile", path ("a.bin") } }, { { "--profile", path ("a.bin") }, { "--profile", path ("b.bin") } } } },
    };
    // The loop is driven by outputSettings(), so a new output setting stops the test at the
    // ASSERT_NE until it has an entry in the table.
    for (const auto& setting : RenderSettings::outputSettings())
    {
        const auto found = changes.find (setting.option);
        ASSERT_NE (found, changes.end()) << "add a change of " << setting.option << " here";
        // Each pair must hash differently; "--learn" is checked from absent to a range, between
        // two ranges, to "auto", and to "none" with trackNoise on.
        for (const auto& [before, after] : found->second)
            EXPECT_NE (hashOf (before), hashOf (after))
                << setting.option << ": '" << before.joinIntoString (" ") << "' and '" << after.joinIntoString (" ") << "'";
    }

    // The text hashed is as earlier versions wrote it, so their reports' hashes still match.
    EXPECT_EQ (hashOf ({ "--set", "purifyAmount=0.5", "--learn", "1:2" }),
               sha256OfText (RenderOptions::version() + "\nblock 512\nmonitor 0\nlearn 1.000000000:2.000000000\nset purifyAmount=0.500000000\n"));

    // Each run option added to a command line that allows it leaves the hash as it was.
    const std::pair<juce::StringArray, juce::StringArray> runOnly[] {
        { {}, { "-j", "3" } }, { {}, { "--quiet" } }, { {}, { "--json" } }, { {}, { "--report", path ("r.jsonl") } },
        { {}, { "--save-state", path ("s.state") } }, { { "--learn", "1:2" }, { "--save-profile", path ("p.zd9noise") } },
    };
    // The common part holds what the added option needs, such as "--learn 1:2" for
    // "--save-profile".
    for (const auto& [common, added] : runOnly)
    {
        auto with = common;
        with.addArray (added);
        EXPECT_EQ (hashOf (with), hashOf (common)) << added.joinIntoString (" ");
    }
}

TEST_F (RenderSettingsWithFiles, EachManifestColumnReachesTheRowsSettings)
{
    // A value for each column a row may set, in the form a manifest cell holds.
    const std::map<juce::String, juce::String> cells {
        { "noise", path ("a.bin") }, { "learn", "1:2" }, { "state", path ("b.bin") }, { "set", "purifyAmount=0.5;outputGain=-1" },
        { "profile", path ("a.bin") }
    };
    // The base options come from the manifest flag alone; every row takes its defaults from them.
    auto base = RenderOptions::parse ({ "--manifest", path ("m.csv") }).first;
    ASSERT_TRUE (base.has_value());

    const auto columns = RenderSettings::manifestColumns();
    // The first two columns are fixed as input and output, so the loop starts at index 2.
    ASSERT_EQ (columns.indexOf ("input"), 0);
    ASSERT_EQ (columns.indexOf ("output"), 1);
    for (int c = 2; c < columns.size(); ++c)
    {
        const auto column = columns[c];
        // The loop is driven by manifestColumns(), so a new column needs a cell here.
        ASSERT_TRUE (cells.count (column)) << "add a cell for the manifest column '" << column << "' here";
        const auto manifest = dir.getChildFile ("m.csv");
        // The first row leaves the cell empty and the second fills it, quoted so that separators
        // such as ";" or "," stay inside one cell. For "learn" the text is
        // "input,output,learn\nin.wav,out.wav,\nin.wav,out2.wav,\"1:2\"\n".
        ASSERT_TRUE (manifest.replaceWithText ("input,output," + column + "\nin.wav,out.wav,\nin.wav,out2.wav,\"" + cells.at (column) + "\"\n"));

        juce::StringArray errors;
        const auto jobs = Manifest::read (manifest.getFullPathName().toStdString(), *base, errors);
        ASSERT_TRUE (errors.isEmpty()) << column << ": " << errors.joinIntoString ("; ");
        ASSERT_EQ (jobs.size(), 2u) << column;
        // The empty cell and the filled cell must give different settings, which shows the column
        // reaches the row's settings.
        EXPECT_NE (settingsSha256 (jobs[0].settings), settingsSha256 (jobs[1].settings)) << "the column '" << column << "' changes nothing";
    }
}
