/*
 * Turns report records into single JSON lines and back, and appends them to a report file.
 * toJsonLine writes every member, using null for empty strings and absent numbers, and passes
 * paths through PathText so exact names survive. fromJsonLine refuses a line that is too long,
 * fails the JSON guard, is not an object, or lacks input, output or a known status. readAll keeps
 * the whole lines of a regular file, and Writer serialises appends under its mutex, flushing each
 * one.
 */
#include "tools/render/RunReport.h"

#include "tools/render/PathText.h"
#include "tools/render/RegularFile.h"
#include "ui/feedback/JsonGuard.h" // a report line is checked as the feedback reply is

namespace RunReport
{
namespace
{
// A record is one flat object of short members.
constexpr int kMaxLineChars = 1 << 16;

// An absent value is written as null, which numberFrom reads back as nothing.
juce::var optionalNumber (const std::optional<double>& value) { return value ? juce::var (*value) : juce::var(); }

std::optional<double> numberFrom (const juce::var& value)
{
    // JSON integers parse as int or int64, so all three kinds are accepted; a string, null or
    // missing member gives nothing, and callers that need a number take 0.
    if (value.isDouble() || value.isInt() || value.isInt64())
        return (double) value;
    return std::nullopt;
}
} // namespace

juce::String toJsonLine (const Record& r)
{
    // The object is handed to a var, which holds it by reference count, so it is not deleted here.
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("input", PathText::toJsonText (r.input));
    entry->setProperty ("output", PathText::toJsonText (r.output));
    entry->setProperty ("status", r.status);
    entry->setProperty ("error", r.error.isEmpty() ? juce::var() : juce::var (r.error));
    entry->setProperty ("warning", r.warning.isEmpty() ? juce::var() : juce::var (r.warning));
    entry->setProperty ("duration_seconds", r.durationSeconds);
    entry->setProperty ("sample_rate", r.sampleRate);
    entry->setProperty ("channels", r.channels);
    entry->setProperty ("cpu_seconds", r.cpuSeconds);
    entry->setProperty ("input_sha256", r.inputSha256);
    entry->setProperty ("output_sha256", r.outputSha256.isEmpty() ? juce::var() : juce::var (r.outputSha256));
    entry->setProperty ("noise_level_dbfs", optionalNumber (r.noiseLevelDb));
    entry->setProperty ("noise_reduction_db", optionalNumber (r.noiseReductionDb));
    entry->setProperty ("learnt_from", r.learntFrom.isEmpty() ? juce::var() : juce::var (r.learntFrom));
    entry->setProperty ("learnt_from_quietest", r.learntFromQuietest ? juce::var (*r.learntFromQuietest) : juce::var());
    entry->setProperty ("settings_sha256", r.settingsSha256);
    entry->setProperty ("version", r.version);
    // true asks for the single-line form that a one-record-per-line report needs.
    return juce::JSON::toString (juce::var (entry), true);
}

std::optional<Record> fromJsonLine (const juce::String& line)
{
    // The length check and the same guard the feedback reply uses both run before JUCE parses the
    // line.
    if (line.length() > kMaxLineChars || ! isSafeForJuceJson (line, 1))
        return std::nullopt;
    const auto parsed = juce::JSON::parse (line);
    auto* object = parsed.getDynamicObject();
    // Only a JSON object is taken as a record.
    if (object == nullptr || parsed.isArray())
        return std::nullopt;

    // A null or missing member reads as empty text, so error, warning and the hashes come back
    // empty when null was written.
    const auto text = [object] (const char* name) { return object->getProperty (name).toString(); };
    Record r;
    r.input = PathText::fromJsonText (text ("input"));
    r.output = PathText::fromJsonText (text ("output"));
    r.status = text ("status");
    // A record needs both paths and one of the three statuses; anything else is treated as not a
    // record.
    if (r.input.empty() || r.output.empty() || ! (r.status == "ok" || r.status == "failed" || r.status == "skipped"))
        return std::nullopt;
    r.error = text ("error");
    r.warning = text ("warning");
    r.durationSeconds = numberFrom (object->getProperty ("duration_seconds")).value_or (0.0);
    r.sampleRate = numberFrom (object->getProperty ("sample_rate")).value_or (0.0);
    // The number is truncated toward zero when converted to int.
    r.channels = (int) numberFrom (object->getProperty ("channels")).value_or (0.0);
    r.cpuSeconds = numberFrom (object->getProperty ("cpu_seconds")).value_or (0.0);
    r.inputSha256 = text ("input_sha256");
    r.outputSha256 = text ("output_sha256");
    r.settingsSha256 = text ("settings_sha256");
    r.version = text ("version");
    r.noiseLevelDb = numberFrom (object->getProperty ("noise_level_dbfs"));
    r.noiseReductionDb = numberFrom (object->getProperty ("noise_reduction_db"));
    r.learntFrom = text ("learnt_from");
    // Stays empty unless the member is a JSON boolean, matching the null written for an absent
    // value.
    if (const auto quietest = object->getProperty ("learnt_from_quietest"); quietest.isBool())
        r.learntFromQuietest = (bool) quietest;
    return r;
}

std::vector<Record> readAll (const std::filesystem::path& file)
{
    std::vector<Record> records;
    juce::String ignored;
    auto stream = RegularFile::open (file, ignored);
    // A file that cannot be opened gives no records; a line that does not parse, such as the torn
    // last line of a killed run, is skipped and reading goes on.
    while (stream != nullptr && ! stream->isExhausted())
        if (const auto record = fromJsonLine (stream->readNextLine()))
            records.push_back (*record);
    return records;
}

std::unique_ptr<Writer> Writer::open (const std::filesystem::path& file, juce::String& error)
{
#if JUCE_WINDOWS
    // Append mode keeps the existing records in the report and puts every write at the end.
    auto* handle = _wfopen (file.c_str(), L"ab");
#else
    auto* handle = std::fopen (file.c_str(), "ab");
#endif
    if (handle == nullptr)
    {
        error = "cannot write the report '" + PathText::shown (file) + "'";
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it; the pointer is wrapped at once.
    return std::unique_ptr<Writer> (new Writer (handle));
}

Writer::~Writer() { std::fclose (handle); }

bool Writer::append (const Record& record)
{
    // The line is built and encoded outside the lock; only the write and the flush are serialised,
    // so lines from different threads never interleave.
    const auto line = toJsonLine (record) + "\n";
    const auto* utf8 = line.toRawUTF8();
    const auto size = std::strlen (utf8);
    const std::lock_guard<std::mutex> lock (mutex);
    // Flushing after every record lets a killed run keep each finished line; returns false on a
    // short write or a failed flush.
    return std::fwrite (utf8, 1, size, handle) == size && std::fflush (handle) == 0;
}
} // namespace RunReport
