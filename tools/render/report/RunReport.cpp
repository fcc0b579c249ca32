/*
 * Keeps the run report as JSON lines, one record per file. Writer appends each record as a single
 * line under a mutex. readAll streams the file back through forEachLine in 64 KiB blocks and keeps
 * only the lines that are short enough, valid UTF-8, a JSON object, and carry both paths and a
 * known status. toJsonLine and fromJsonLine mirror each other: a value that is absent is written
 * as null or left out, and either way it reads back as empty.
 */
#include "tools/render/report/RunReport.h"

#include "tools/render/files/PathText.h"
#include "common/RegularFile.h"
#include "common/JsonGuard.h" // a report line is checked as the feedback reply is

#include <cerrno>
#include <cstring>
#include <string>

namespace RunReport
{
namespace
{
constexpr size_t kBlockBytes = 64 * 1024;

// Calls `take` with each line of the file, without its line end, reading a block at a time. A line
// longer than kMaxLineBytes is dropped as it goes by, so no line is held beyond that. The last
// line counts without a newline too (a record is whole when it parses). False on a read error.
template <typename Take>
bool forEachLine (RegularFile::Handle& file, Take&& take)
{
    std::vector<char> block (kBlockBytes);
    std::string line;
    bool overlong = false;
    // Strips one trailing carriage return so CRLF files read like LF ones. A line flagged overlong
    // is dropped here, and the flag is reset for the next line.
    const auto endLine = [&]
    {
        if (! overlong)
        {
            if (! line.empty() && line.back() == '\r')
                line.pop_back();
            take (line);
        }
        line.clear();
        overlong = false;
    };

    for (;;)
    {
        const auto got = file.read (block.data(), block.size());
        if (got < 0)
            return false;
        if (got == 0)
            break;
        for (const char *p = block.data(), *end = p + got; p < end;)
        {
            // If this block has no newline, the rest of it is the start of a line that the next
            // read continues.
            const auto* newline = static_cast<const char*> (std::memchr (p, '\n', (size_t) (end - p)));
            const auto* stop = newline != nullptr ? newline : end;
            // The check runs before appending, so `line` never grows past kMaxLineBytes. Once a
            // line is flagged, the rest of it is skipped up to its newline.
            if (! overlong && line.size() + (size_t) (stop - p) > (size_t) kMaxLineBytes)
            {
                overlong = true;
                line.clear();
            }
            if (! overlong)
                line.append (p, stop);
            if (newline == nullptr)
                break;
            endLine();
            p = newline + 1;
        }
    }
    // This handles a last line with no newline. A file ending in a newline leaves `line` empty and
    // adds nothing.
    if (! line.empty())
        endLine();
    return true;
}

juce::var optionalNumber (const std::optional<double>& value) { return value ? juce::var (*value) : juce::var(); }

std::optional<double> numberFrom (const juce::var& value)
{
    // Only numeric vars count. A string "12", a bool or null reads as missing.
    if (value.isDouble() || value.isInt() || value.isInt64())
        return (double) value;
    return std::nullopt;
}

// A channel count from a record: a whole number a file can hold, else 0 (not known). A report is
// outside input: a count far beyond int must not be cast.
int channelCountFrom (const juce::var& value)
{
    const auto number = numberFrom (value).value_or (0.0);
    // The number is truncated: 2.7 gives 2, while -1 or 1e12 give 0.
    return number >= 0.0 && number <= 65535.0 ? (int) number : 0;
}
} // namespace

// Written with everything on one line, so the record never spans two of the lines that forEachLine
// splits.
juce::String toJsonLine (const Record& r)
{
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
    // These keys are left out when absent rather than written as null. The reader treats both the
    // same way.
    if (r.peakInDb)
        entry->setProperty ("peak_in_dbfs", *r.peakInDb);
    if (r.peakOutDb)
        entry->setProperty ("peak_out_dbfs", *r.peakOutDb);
    if (r.removedFollowsOutput)
        entry->setProperty ("removed_follows_output", *r.removedFollowsOutput);
    if (r.thumbnails)
        entry->setProperty ("thumbnails", PathText::toJsonText (*r.thumbnails));
    entry->setProperty ("settings_sha256", r.settingsSha256);
    entry->setProperty ("version", r.version);
    return juce::JSON::toString (juce::var (entry), true);
}

std::optional<Record> fromJsonLine (const juce::String& line)
{
    // Overlong text is refused first, and the JsonGuard check runs before juce::JSON::parse sees
    // the line.
    if (line.getNumBytesAsUTF8() > (size_t) kMaxLineBytes || ! isSafeForJuceJson (line, 1))
        return std::nullopt;
    const auto parsed = juce::JSON::parse (line);
    auto* object = parsed.getDynamicObject();
    // Only a JSON object makes a record; a number, string or null parses to a var with no
    // DynamicObject.
    if (object == nullptr || parsed.isArray())
        return std::nullopt;

    // A missing property is a void var, and its text is empty.
    const auto text = [object] (const char* name) { return object->getProperty (name).toString(); };
    Record r;
    r.input = PathText::fromJsonText (text ("input"));
    r.output = PathText::fromJsonText (text ("output"));
    r.status = text ("status");
    // A record without both paths, or with any status outside the three, is discarded whole.
    if (r.input.empty() || r.output.empty() || ! (r.status == "ok" || r.status == "failed" || r.status == "skipped"))
        return std::nullopt;
    r.error = text ("error");
    r.warning = text ("warning");
    r.durationSeconds = numberFrom (object->getProperty ("duration_seconds")).value_or (0.0);
    r.sampleRate = numberFrom (object->getProperty ("sample_rate")).value_or (0.0);
    r.channels = channelCountFrom (object->getProperty ("channels"));
    r.cpuSeconds = numberFrom (object->getProperty ("cpu_seconds")).value_or (0.0);
    r.inputSha256 = text ("input_sha256");
    r.outputSha256 = text ("output_sha256");
    r.settingsSha256 = text ("settings_sha256");
    r.version = text ("version");
    r.noiseLevelDb = numberFrom (object->getProperty ("noise_level_dbfs"));
    r.noiseReductionDb = numberFrom (object->getProperty ("noise_reduction_db"));
    r.learntFrom = text ("learnt_from");
    // Only a true JSON boolean sets this. Missing, null or any other type leaves it unset.
    if (const auto quietest = object->getProperty ("learnt_from_quietest"); quietest.isBool())
        r.learntFromQuietest = (bool) quietest;
    r.peakInDb = numberFrom (object->getProperty ("peak_in_dbfs"));
    r.peakOutDb = numberFrom (object->getProperty ("peak_out_dbfs"));
    r.removedFollowsOutput = numberFrom (object->getProperty ("removed_follows_output"));
    if (const auto stem = text ("thumbnails"); stem.isNotEmpty())
        r.thumbnails = PathText::fromJsonText (stem);
    return r;
}

std::vector<Record> readAll (const std::filesystem::path& file, juce::String& problem)
{
    std::vector<Record> records;
    std::error_code ignored;
    // A report that does not exist yet reads as empty, and `problem` is left alone. symlink_status
    // makes even a broken link count as existing, so openToRead judges it.
    if (! std::filesystem::exists (std::filesystem::symlink_status (file, ignored)))
        return records;
    auto handle = RegularFile::openToRead (file, problem);
    if (! handle.isOpen())
        return records;
    const auto readToEnd = forEachLine (handle, [&records] (const std::string& line)
    {
        // Bytes that are not valid UTF-8 are skipped before they become a juce::String.
        if (! juce::CharPointer_UTF8::isValidString (line.data(), (int) line.size()))
            return;
        if (auto record = fromJsonLine (juce::String::fromUTF8 (line.data(), (int) line.size())))
            records.push_back (std::move (*record));
    });
    // Records read before the failure are still returned along with the problem.
    if (! readToEnd)
        problem = "cannot be read to its end (" + juce::String (std::strerror (errno)) + ")";
    return records;
}

std::vector<Record> readAll (const std::filesystem::path& file)
{
    juce::String ignored; // the writer refuses the same file, and says why
    return readAll (file, ignored);
}

std::unique_ptr<Writer> Writer::open (const std::filesystem::path& file, juce::String& error)
{
    juce::String problem;
    auto handle = RegularFile::openToAppend (file, problem);
    if (! handle.isOpen())
    {
        error = "the report '" + PathText::shown (file) + "' " + problem;
        return nullptr;
    }
    // The new record must start on a line of its own. If the file ends part-way through a line, a
    // newline is added first, and that cut line then fails to parse and is skipped on reading. An
    // empty file needs no check.
    const auto size = handle.size();
    char last = '\n';
    if (size > 0 && (! handle.readAt (size - 1, &last, 1) || (last != '\n' && ! handle.write ("\n", 1))))
    {
        error = "the report '" + PathText::shown (file) + "' cannot be written (" + juce::String (std::strerror (errno)) + ")";
        return nullptr;
    }
    return std::unique_ptr<Writer> (new Writer (std::move (handle)));
}

bool Writer::append (const Record& record)
{
    // The line is built and converted before the lock is taken, so only the write itself waits.
    // The lock keeps writes from different threads from overlapping.
    const auto line = toJsonLine (record) + "\n";
    const auto* utf8 = line.toRawUTF8();
    const auto size = std::strlen (utf8);
    const std::lock_guard<std::mutex> lock (mutex);
    return file.write (utf8, size);
}
} // namespace RunReport
