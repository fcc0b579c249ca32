/*
 * Turns the render tool's command-line arguments into a RenderOptions, or into a message saying
 * what is wrong. parseArgv walks the arguments once: each option takes the argument after it as
 * its value through nextValue, and path values are rebuilt from the argument's raw bytes by
 * pathArgument. Single values are checked as they are read, by parseLearnRange, parseShard,
 * parseSetting and parseCount. After the walk, combinationProblem rejects options that cannot be
 * used together. The result pairs the options with an empty message, or no options with the
 * message; usage, version and parameterList supply the texts printed for help, version and the
 * parameter listing.
 */
#include "tools/render/options/RenderOptions.h"

#include "common/DecimalText.h"
#include "plugin/ParameterIds.h"

#include <cmath>
#include <cstdlib>

namespace
{
using Result = std::pair<std::optional<RenderOptions>, juce::String>;

// Every error path in parseArgv returns through this, so the caller always gets no options
// together with a message.
Result failure (const juce::String& message) { return { std::nullopt, message }; }

// A plain decimal number, nothing else around it.
std::optional<double> parseNumber (const juce::String& text) { return parseDecimal (text); }

// Accepts only plain digits within low..high inclusive, so a sign, a space, a decimal point or
// empty text gives nothing. At most seven digits keeps getIntValue inside int, since 9,999,999
// fits. For example "512" with 1..65536 gives 512, while "-1" and "70000" give nullopt.
std::optional<int> parseCount (const juce::String& text, int low, int high)
{
    // The length check also keeps huge digit strings from wrapping into the range.
    if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 7)
        return std::nullopt;
    const auto value = text.getIntValue();
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// Walks zd9::kParameterTable comparing ids exactly, so case matters; returns null when no entry
// matches and a pointer into the table otherwise.
const zd9::ParameterSpec* findParameter (const juce::String& id)
{
    for (const auto& spec : zd9::kParameterTable)
        if (id == spec.id)
            return &spec;
    return nullptr;
}

// What is wrong with the options taken together, or nothing: each option may be well formed and
// the combination still ask for what cannot be done.
juce::String combinationProblem (const RenderOptions& options)
{
    // When help, the parameter list or the version is asked for, no combination is rejected,
    // whatever else was given.
    if (options.showHelp || options.listParameters || options.showVersion)
        return {};

    // Merging is judged on its own and returns before the input and output checks below, so it
    // needs neither inputs nor -o.
    if (options.mergeReportsFolder)
    {
        if (! options.inputs.empty() || options.reportFile || options.shard)
            return "--merge-reports reads the shard reports (and the manifest, when given): give it no inputs, report or shard";
        if (options.dryRun)
            return "--dry-run checks a run before it renders: --merge-reports renders nothing";
        return {};
    }
    // A page built from finished runs also returns early, with an empty message when it is valid,
    // so the later checks never demand -o or inputs to render.
    if (options.makesPageOnly())
        return options.reportFile || options.manifestFile || options.dryRun ? "a page of finished runs reads their reports: give it only the report files" : "";
    if (options.shard && ! options.manifestFile)
        return "--shard needs --manifest: the shards share out its rows";

    // With a manifest, the inputs and outputs come from its rows; without one, both must be on the
    // command line.
    if (options.manifestFile)
    {
        if (! options.inputs.empty())
            return "give inputs or --manifest, not both";
        if (! options.output.empty())
            return "with --manifest, each row names its output: -o is not used";
    }
    else
    {
        if (options.inputs.empty())
            return "no input files (zd9-render --help)";
        if (options.output.empty())
            return "no output given: -o FILE for one input file, -o FOLDER for several or for folders";
    }
    if (options.skipDone && ! options.reportFile)
        return "--skip-done needs --report: the report says what was done";
    // Only --learn with a range, auto or none counts here, because exactly one of those three
    // fields is set by a --learn.
    if (options.noiseFile && (options.learnRange || options.learnAuto || options.learnNone))
        return "--noise and --learn both say where to learn from: give one";
    if (options.profileFile && (options.noiseFile || options.learnRange || options.learnAuto))
        return juce::String (options.noiseFile ? "--noise" : "--learn") + " learns a noise profile and --profile gives one: give one of them";
    if (options.profileFile && options.learnNone)
        return "--learn none cleans without a profile and --profile gives one: give one of them";
    // A state file may carry a profile, so it satisfies --save-profile just as learning or
    // --profile does.
    if (options.saveProfileFile && ! options.learns() && ! options.profileFile && ! options.stateFile)
        return "--save-profile saves the noise profile a run learns or is given: add --noise, --learn, --profile or --state";
    // A state may switch Track Noise on; that is checked when the state is read.
    if (options.learnNone && ! options.stateFile && ! options.tracksNoise())
        return "--learn none cleans with Track Noise alone: add --set trackNoise=1";
    // Both save options share one rule. Learning per input with several inputs or a manifest
    // yields several profiles for one file. For example, "--save-state s --learn auto a.wav b.wav"
    // fails and names --save-state, because it is checked first.
    for (const auto& [saved, option] : { std::pair { &options.saveStateFile, "--save-state" }, std::pair { &options.saveProfileFile, "--save-profile" } })
        if (*saved && (options.learnRange || options.learnAuto) && (options.inputs.size() > 1 || options.manifestFile))
            return juce::String (option) + " with --learn learns one profile per input: give a single input";
    // Both paths went through pathArgument, so "x/../s" and "s" compare equal here.
    if (options.saveStateFile && options.saveProfileFile && *options.saveStateFile == *options.saveProfileFile)
        return "--save-state and --save-profile name the same file";

    return {};
}
} // namespace

// On Windows the bytes are read as UTF-8 through u8path; elsewhere they are used as they are. A
// relative path is joined to the current directory; if that lookup fails its error is ignored and
// it returns an empty path, which leaves the result relative. lexically_normal then folds "." and
// "..", so "./a/../b.wav" run from /home/x becomes /home/x/b.wav.
std::filesystem::path RenderOptions::pathArgument (const std::string& bytes)
{
#if JUCE_WINDOWS
    const auto given = std::filesystem::u8path (bytes);
#else
    const std::filesystem::path given (bytes);
#endif
    std::error_code ignored;
    return (given.is_absolute() ? given : std::filesystem::current_path (ignored) / given).lexically_normal();
}

// Splits at the first colon and needs a start of at least 0 and an end above it. "2.5:10" gives
// {2.5, 10}, while "10:2.5" and "5" give nothing.
std::optional<RenderOptions::LearnRange> RenderOptions::parseLearnRange (const juce::String& text)
{
    const auto start = parseNumber (text.upToFirstOccurrenceOf (":", false, false));
    const auto end = parseNumber (text.fromFirstOccurrenceOf (":", false, false));
    // The colon check is needed because, without a colon, upToFirstOccurrenceOf returns the whole
    // text and could still parse as a start.
    if (! text.contains (":") || ! start || ! end || *start < 0.0 || *end <= *start)
        return std::nullopt;
    return LearnRange { *start, *end };
}

// "2/4" is shard 2 of 4. The index must be below the count, so "4/4" fails, and "0/0" fails
// because the count starts at 1. Both numbers are capped by Shard::kMaxCount.
std::optional<RenderOptions::Shard> RenderOptions::parseShard (const juce::String& text)
{
    const auto index = parseCount (text.upToFirstOccurrenceOf ("/", false, false), 0, Shard::kMaxCount - 1);
    const auto count = parseCount (text.fromFirstOccurrenceOf ("/", false, false), 1, Shard::kMaxCount);
    if (! text.contains ("/") || ! index || ! count || *index >= *count)
        return std::nullopt;
    return Shard { *index, *count };
}

// Returns a message on failure and nothing on success, having written the id and value to `out`.
// Spaces around the id and the value are trimmed, so " trackNoise = on " is accepted; the id must
// match exactly, but switch words match in any case.
std::optional<juce::String> RenderOptions::parseSetting (const juce::String& text, std::pair<juce::String, float>& out)
{
    const auto id = text.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto valueText = text.fromFirstOccurrenceOf ("=", false, false).trim();
    if (! text.contains ("=") || id.isEmpty() || valueText.isEmpty())
        return "--set needs ID=VALUE, got '" + text + "'";

    const auto* spec = findParameter (id);
    if (spec == nullptr)
        return "unknown parameter '" + id + "' (zd9-render --list-parameters shows them all)";

    // Switches accept 1/on/true and 0/off/false and store 1.0 or 0.0; every other kind must be a
    // decimal inside the spec's start..end, both ends included.
    if (spec->kind == zd9::ParamKind::switchValue)
    {
        const auto lower = valueText.toLowerCase();
        if (lower == "1" || lower == "on" || lower == "true")
            out = { id, 1.0f };
        else if (lower == "0" || lower == "off" || lower == "false")
            out = { id, 0.0f };
        else
            return "value '" + valueText + "' for " + id + " must be on or off (1 or 0)";
        // Raised before the audio starts, the learn switch would be dropped without a word.
        if (id == zd9::paramId (zd9::pIsLearning) && out.second > 0.5f)
            return "the renderer learns with --learn START:END, --learn auto or --noise FILE, not with --set " + id;
        return std::nullopt;
    }

    const auto value = parseNumber (valueText);
    if (! value.has_value())
        return "value '" + valueText + "' for " + id + " is not a number";
    // The message quotes the value as typed, so it reads the way the user wrote it.
    if (*value < spec->start || *value > spec->end)
        return "value " + valueText + " for " + id + " is outside " + juce::String (spec->start) + ".." + juce::String (spec->end);

    out = { id, (float) *value };
    return std::nullopt;
}

// Every --set for trackNoise is visited and the last one wins, with 0.5 or more counting as on.
// "--set trackNoise=1 --set trackNoise=0" therefore gives false.
bool RenderOptions::tracksNoise() const
{
    auto on = false;
    for (const auto& [name, value] : parameterValues)
        if (name == zd9::paramId (zd9::pTrackNoise))
            on = value >= 0.5f;
    return on;
}

// True only with --qc-report, at least one input, no -o, and every input ending exactly in
// ".jsonl". A single audio file among the reports makes it a normal render.
bool RenderOptions::makesPageOnly() const
{
    if (! qualityPage || inputs.empty() || ! output.empty())
        return false;
    for (const auto& input : inputs)
        if (input.extension() != ".jsonl")
            return false;
    return true;
}

// True when any --set names this id, whatever value it gave.
bool RenderOptions::setsParameter (const juce::String& id) const
{
    for (const auto& [name, value] : parameterValues)
        if (name == id)
            return true;
    return false;
}

// Converting to UTF-8 bytes lets both entry points share parseArgv and hand pathArgument the same
// bytes.
Result RenderOptions::parse (const juce::StringArray& args)
{
    std::vector<std::string> bytes;
    for (const auto& arg : args)
        bytes.push_back (arg.toStdString());
    return parseArgv (bytes);
}

Result RenderOptions::parseArgv (const std::vector<std::string>& args)
{
    RenderOptions options;
    const auto count = (int) args.size();
    // Decodes each argument as UTF-8 using its explicit byte length rather than stopping at a
    // terminator.
    const auto text = [] (const std::string& bytes) { return juce::String::fromUTF8 (bytes.data(), (int) bytes.size()); };

    for (int i = 0; i < count; ++i)
    {
        const auto arg = text (args[(size_t) i]);
        // Option values as text; the value just taken, when it is a path, again as its bytes.
        const auto nextValue = [&]() -> std::optional<juce::String>
        {
            if (i + 1 >= count)
                return std::nullopt;
            return text (args[(size_t) ++i]);
        };
        // The path is built from the argument's bytes rather than from its decoded text.
        const auto pathValue = [&] { return pathArgument (args[(size_t) i]); };

        if (arg == "-h" || arg == "--help")
        {
            options.showHelp = true;
        }
        else if (arg == "--list-parameters")
        {
            options.listParameters = true;
        }
        else if (arg == "--version")
        {
            options.showVersion = true;
        }
        else if (arg == "--manifest")
        {
            // A repeated option overwrites the value taken earlier, so the last one on the line
            // counts.
            const auto v = nextValue();
            if (! v) return failure ("--manifest needs a CSV file");
            options.manifestFile = pathValue();
        }
        else if (arg == "--report")
        {
            const auto v = nextValue();
            if (! v) return failure ("--report needs a file");
            options.reportFile = pathValue();
        }
        else if (arg == "--skip-done")
        {
            options.skipDone = true;
        }
        else if (arg == "--dry-run")
        {
            options.dryRun = true;
        }
        else if (arg == "--qc-report")
        {
            const auto v = nextValue();
            if (! v) return failure ("--qc-report needs the page to write (PAGE.html)");
            options.qualityPage = pathValue();
        }
        else if (arg == "--shard")
        {
            const auto v = nextValue();
            // A missing value and an ill-formed one end in the same message; a missing one is
            // shown as empty quotes.
            options.shard = v ? parseShard (*v) : std::nullopt;
            if (! options.shard) return failure ("--shard needs I/N with 0 <= I < N, got '" + v.value_or (juce::String()) + "'");
        }
        else if (arg == "--merge-reports")
        {
            const auto v = nextValue();
            if (! v) return failure ("--merge-reports needs the folder of the shard reports");
            options.mergeReportsFolder = pathValue();
        }
        else if (arg == "-o" || arg == "--output")
        {
            const auto v = nextValue();
            if (! v) return failure (arg + " needs a file or folder");
            options.output = pathValue();
        }
        else if (arg == "--noise")
        {
            const auto v = nextValue();
            if (! v) return failure ("--noise needs a file");
            options.noiseFile = pathValue();
        }
        else if (arg == "--learn")
        {
            const auto v = nextValue();
            if (! v) return failure ("--learn needs START:END in seconds, auto or none");
            // Every --learn resets all three fields, so only the last --learn counts. At most one
            // of them holds, since "auto" and "none" contain no colon.
            options.learnAuto = *v == "auto";
            options.learnNone = *v == "none";
            options.learnRange = parseLearnRange (*v);
            if (! options.learnRange && ! options.learnAuto && ! options.learnNone)
                return failure ("--learn needs START:END in seconds with START < END, auto or none, got '" + *v + "'");
        }
        else if (arg == "--state")
        {
            const auto v = nextValue();
            if (! v) return failure ("--state needs a file");
            options.stateFile = pathValue();
        }
        else if (arg == "--save-state")
        {
            const auto v = nextValue();
            if (! v) return failure ("--save-state needs a file");
            options.saveStateFile = pathValue();
        }
        else if (arg == "--profile")
        {
            const auto v = nextValue();
            if (! v) return failure ("--profile needs a noise profile file (.zd9noise)");
            options.profileFile = pathValue();
        }
        else if (arg == "--save-profile")
        {
            const auto v = nextValue();
            if (! v) return failure ("--save-profile needs a file to write the noise profile to (.zd9noise)");
            options.saveProfileFile = pathValue();
        }
        else if (arg == "--set")
        {
            const auto v = nextValue();
            if (! v) return failure ("--set needs ID=VALUE");
            std::pair<juce::String, float> value;
            if (const auto problem = parseSetting (*v, value))
                return failure (*problem);
            // Settings are kept in the order given, duplicates included; tracksNoise relies on
            // that order.
            options.parameterValues.push_back (value);
        }
        else if (arg == "--monitor")
        {
            options.monitor = true;
        }
        else if (arg == "--block")
        {
            const auto v = nextValue();
            // Only a well-formed count inside 1..65536 is accepted; a missing value fails the same
            // way.
            const auto n = v ? parseCount (*v, 1, 65536) : std::nullopt;
            if (! n) return failure ("--block needs a block size from 1 to 65536");
            options.blockSize = *n;
        }
        else if (arg == "-j" || arg == "--jobs")
        {
            const auto v = nextValue();
            const auto n = v ? parseCount (*v, 1, 256) : std::nullopt;
            if (! n) return failure ("-j needs a number of parallel files from 1 to 256");
            options.jobs = *n;
        }
        else if (arg == "--quiet" || arg == "-q")
        {
            options.quiet = true;
        }
        else if (arg == "--json")
        {
            options.json = true;
        }
        else if (arg.startsWith ("-") && arg.length() > 1)
        {
            return failure ("unknown option '" + arg + "' (zd9-render --help)");
        }
        else
        {
            options.inputs.push_back (pathArgument (args[(size_t) i]));
        }
    }

    // Combinations are judged only after every argument is read, so the order of options never
    // changes which combination is rejected.
    if (const auto problem = combinationProblem (options); problem.isNotEmpty())
        return failure (problem);
    return { options, {} };
}

// Adjacent string literals are joined at compile time, so the version macro has to expand to a
// literal.
juce::String RenderOptions::version() { return "zd9-render " ZD9_VERSION_STRING; }

juce::String RenderOptions::usage()
{
    return "usage: zd9-render INPUT... -o OUTPUT [options]\n"
           "       zd9-render --manifest FILE.csv [--shard I/N] [options]\n"
           "       zd9-render --merge-reports DIR [--manifest FILE.csv] [--json]\n"
           "Cleans audio files with ZD-9 as the plug-in would in a host.\n"
           "An INPUT is a file, or a folder walked for WAV, AIFF and FLAC files. OUTPUT is a file for\n"
           "one input file, else a folder; a folder's files keep their paths below it there.\n\n"
           "  --manifest FILE.csv   one row per file: input,output[,noise][,learn][,state][,set][,profile]\n"
           "  --report FILE.jsonl   add one JSON line per file as it finishes\n"
           "  --skip-done           skip files the report shows done with the same input and settings\n"
           "  --qc-report PAGE.html write a quality-control page of the run, thumbnails beside it; with\n"
           "                        report files (.jsonl) in place of inputs: a page of finished runs\n"
           "  --dry-run             check everything a run checks and print what it would render and\n"
           "                        skip; render nothing, write nothing\n"
           "  --shard I/N           render only the manifest's rows I, I+N, I+2N, ... (from 0)\n"
           "  --merge-reports DIR   join the shard reports in DIR (shard-I-of-N.jsonl, .exit); exit 1\n"
           "                        when a file failed or a shard did not finish; with --manifest,\n"
           "                        rows no report names count as not rendered\n"
           "  --noise FILE          learn the noise profile from FILE (noise only, looped if short)\n"
           "  --learn START:END     learn it from a time range of each input, in seconds\n"
           "  --learn auto          learn it from the stretches of each input that hold noise alone\n"
           "  --learn none          learn nothing: Track Noise (--set trackNoise=1) follows the noise\n"
           "  --state FILE          load a saved plug-in state (parameters and noise profiles)\n"
           "  --save-state FILE     save the plug-in state after learning\n"
           "  --profile FILE        clean with a saved noise profile (.zd9noise) instead of learning\n"
           "  --save-profile FILE   save the noise profile after learning (or the one a state or\n"
           "                        --profile gave), for the window, ZD-9 Controls or --profile\n"
           "  --set ID=VALUE        set a parameter in its own units (repeatable; --list-parameters)\n"
           "  --monitor             write what is removed instead of the cleaned audio\n"
           "  --block N             host block size (default 512)\n"
           "  -j N                  files in parallel (default: the cores this process may use)\n"
           "  --quiet               problems only: no status, no line per file, no report at the end\n"
           "  --json                print the report as JSON\n"
           "  --list-parameters     list the parameters, their ranges and defaults\n"
           "  --version             print the version\n\n"
           "Learning or --profile switches noise reduction on unless --set nrEnabled=... says otherwise.\n"
           "WAV, AIFF and FLAC; mono or stereo. The output keeps the input's length, rate, channels\n"
           "and bit depth and lines up with it sample for sample.\n"
           "Exit codes: 0 all files cleaned, 1 some failed, 2 the command line or manifest is wrong.\n";
}

// Prints one line per table entry, with the id padded to 14 columns and the name to 22. Switches
// show their default as on or off, using 0.5 as the threshold; other parameters show their range
// and default.
juce::String RenderOptions::parameterList()
{
    juce::String text;
    for (const auto& spec : zd9::kParameterTable)
    {
        text << juce::String (spec.id).paddedRight (' ', 14) << juce::String (spec.name).paddedRight (' ', 22);
        if (spec.kind == zd9::ParamKind::switchValue)
            text << "on/off, default " << (spec.defaultValue > 0.5f ? "on" : "off");
        else
            text << juce::String (spec.start) << " .. " << juce::String (spec.end) << ", default " << juce::String (spec.defaultValue);
        text << "\n";
    }
    return text;
}
