/*
 * Turns a CSV manifest into render jobs. read loads the file with a size cap, strips a byte order
 * mark, refuses NUL bytes and UTF-8 that is not in its shortest form, then hands the text to
 * parseCsv, which returns each record with the line it starts on. The first record is the header,
 * mapped case-insensitively to column indexes. Each later row starts from a copy of the base
 * options, and its noise, learn, profile, state and set cells replace or add to them. Problems are
 * collected instead of stopping at the first, and a row with any problem adds no job.
 */
#include "tools/render/plan/Manifest.h"

#include "common/StrictUtf8.h"
#include "tools/render/files/PathText.h"
#include "common/RegularFile.h"
#include "tools/render/options/RenderSettings.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace Manifest
{
namespace
{
// Taken from the output settings, so a new setting with a column is accepted in a header here
// without other changes.
const juce::StringArray kColumns = RenderSettings::manifestColumns();

// A manifest is a list of paths and settings; anything near this size is not one.
constexpr juce::int64 kMaxManifestBytes = 256LL << 20;
} // namespace

bool parseCsv (const juce::String& text, std::vector<std::pair<int, juce::StringArray>>& records, juce::String& error)
{
    // Fields are cut from the UTF-8 bytes (every mark CSV uses is ASCII) and made into strings
    // once, whole: the time taken follows the length of the text.
    const auto* p = text.toRawUTF8();
    const auto* const end = p + text.getNumBytesAsUTF8();
    const auto fail = [&error] (int line, const char* what)
    {
        error = "line " + juce::String (line) + ": " + what;
        return false;
    };
    // A lone '\r' is not a line end: it stays in the field; "\r\n" is one line end and is skipped
    // as two bytes further down.
    const auto isLineEnd = [end] (const char* at) { return *at == '\n' || (*at == '\r' && at + 1 < end && at[1] == '\n'); };

    // A juce::String can hold forms JUCE reads but strict UTF-8 refuses (an overlong sequence);
    // JUCE makes a string from a cut of such bytes one byte short of its terminator.
    if (! StrictUtf8::isValid (p, (size_t) (end - p)))
        return fail (1, "the text is not UTF-8");

    juce::StringArray record;
    // line counts the newlines passed, those inside quoted fields included; recordLine keeps the
    // line the current record began on, which is the line each record is reported with.
    int line = 1, recordLine = 1;
    bool emptyAsWritten = false; // the last field, before any trimming
    for (;;)
    {
        if (p < end && *p == '"')
        {
            // Taken exactly as written between the quotes, a doubled quote standing for one.
            const auto quoteLine = line;
            std::string field;
            for (++p;;)
            {
                // memchr finds the next quote in one pass; the newlines it skips are counted so
                // later errors name the right line. "a""b" gives the field a"b.
                const auto* quote = static_cast<const char*> (std::memchr (p, '"', (size_t) (end - p)));
                if (quote == nullptr)
                    return fail (quoteLine, "a quoted field is never closed");
                line += (int) std::count (p, quote, '\n');
                field.append (p, quote);
                p = quote + 1;
                // A quote right after a quote stands for one quote; any other byte, or the end of
                // the text, closes the field.
                if (p == end || *p != '"')
                    break;
                field += '"';
                ++p;
            }
            record.add (juce::String::fromUTF8 (field.data(), (int) field.size()));
            emptyAsWritten = field.empty();
            // After the closing quote only a comma, a line end or the end of the text may follow.
            if (p < end && *p != ',' && ! isLineEnd (p))
                return fail (line, "text after a closing quote");
        }
        else
        {
            const auto* start = p;
            while (p < end && *p != ',' && ! isLineEnd (p))
            {
                if (*p == '"')
                    return fail (line, "a quote inside a field that does not start with one");
                ++p;
            }
            // Unquoted, the spaces around a field are not part of it (hand-written lists have them).
            record.add (juce::String::fromUTF8 (start, (int) (p - start)).trim());
            // Empty only when no byte stood between the separators: a field of spaces is not.
            emptyAsWritten = p == start;
        }

        if (p < end && *p == ',')
        {
            ++p;
            continue;
        }
        // A line holding one empty field, unquoted or "", is dropped. This also drops the empty
        // record after a final line end, so "a,b\n" gives one record. A line of spaces is kept as
        // a record of one field.
        if (! (record.size() == 1 && emptyAsWritten)) // a blank line
            records.emplace_back (recordLine, std::move (record));
        record.clear();
        if (p == end)
            return true;
        // Steps over "\r\n" as two bytes and "\n" as one.
        p += *p == '\r' ? 2 : 1;
        recordLine = ++line;
    }
}

std::vector<RenderJob> read (const std::filesystem::path& manifest, const RenderOptions& base, juce::StringArray& errors)
{
    const auto name = "the manifest '" + PathText::shown (manifest) + "'";
    juce::MemoryBlock bytes;
    // The file is read whole, up to kMaxManifestBytes; the problem text follows the manifest's
    // name.
    if (juce::String problem; ! RegularFile::load (manifest, kMaxManifestBytes, bytes, problem))
    {
        errors.add (name + " " + problem);
        return {};
    }
    auto* data = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();
    // Only the mark's three bytes are removed; the rest is checked as UTF-8 below.
    if (size >= 3 && std::memcmp (data, "\xEF\xBB\xBF", 3) == 0) // a byte order mark some spreadsheets write
    {
        data += 3;
        size -= 3;
    }
    // UTF-8 in its shortest form: an overlong form of '/' or '.' must not pass for one in a path.
    if (std::memchr (data, 0, size) != nullptr || ! StrictUtf8::isValid (data, size))
    {
        errors.add (name + " is not UTF-8 text");
        return {};
    }

    std::vector<std::pair<int, juce::StringArray>> records;
    juce::String csvError;
    if (! parseCsv (juce::String::fromUTF8 (data, (int) size), records, csvError))
    {
        errors.add (name + ", " + csvError);
        return {};
    }
    if (records.empty())
    {
        errors.add (name + " is empty: it needs a header row (input,output,...)");
        return {};
    }

    // The header names the columns, in any order.
    std::map<juce::String, int> column;
    const auto& [headerLine, header] = records.front();
    for (int i = 0; i < header.size(); ++i)
    {
        // Lowercased, so "Input" names the input column, while "input" and "INPUT" together are
        // reported as a duplicate.
        const auto key = header[i].toLowerCase();
        if (! kColumns.contains (key))
            errors.add (name + ", line " + juce::String (headerLine) + ": unknown column '" + header[i] + "' (columns: "
                        + kColumns.joinIntoString (",") + ")");
        else if (! column.emplace (key, i).second)
            errors.add (name + ", line " + juce::String (headerLine) + ": the column '" + key + "' appears twice");
    }
    // Every header problem is gathered before returning, so one run reports them all.
    for (const auto* required : { "input", "output" })
        if (column.count (required) == 0)
            errors.add (name + ", line " + juce::String (headerLine) + ": the header row has no '" + required + "' column");
    if (! errors.isEmpty())
        return {};

    // Relative paths in cells are taken from the manifest's folder, not from the working folder.
    const auto folder = manifest.parent_path();
    const auto pathIn = [&folder] (const juce::String& text)
    {
        // lexically_normal resolves "." and ".." on the text alone: with the folder /m,
        // "sub/../x.wav" gives /m/x.wav without the file system being asked.
        const auto given = std::filesystem::u8path (text.toStdString());
        return (given.is_absolute() ? given : folder / given).lexically_normal();
    };

    std::vector<RenderJob> jobs;
    for (size_t r = 1; r < records.size(); ++r)
    {
        const auto line = records[r].first;
        const auto& cells = records[r].second; // not a structured binding: the lambda below captures it
        const auto where = name + ", line " + juce::String (line) + ": ";
        // Every row needs exactly as many fields as the header; a row with the wrong count adds no
        // job.
        if (cells.size() != header.size())
        {
            errors.add (where + juce::String (cells.size()) + " fields where the header has " + juce::String (header.size()));
            continue;
        }
        // A column absent from the header reads as empty, the same as an empty cell. operator[]
        // cannot add a key, since count is checked first.
        const auto cell = [&] (const char* key) { return column.count (key) != 0 ? cells[column[key]] : juce::String(); };

        RenderJob job;
        job.manifestLine = line;
        // Each job starts from the command line's options; the row's cells below change only this
        // copy.
        job.settings = base;
        if (cell ("input").isEmpty() || cell ("output").isEmpty())
        {
            errors.add (where + "input and output are both needed");
            continue;
        }
        job.input = pathIn (cell ("input"));
        const auto output = pathIn (cell ("output"));
        // The output path is split into its folder and its file name.
        job.setOutput (output.parent_path(), output.filename());

        // Only one source of a noise profile may be given per row: noise, learn or profile.
        if (cell ("noise").isNotEmpty() && cell ("learn").isNotEmpty())
        {
            errors.add (where + "noise and learn both say where to learn from: give one");
            continue;
        }
        if (cell ("profile").isNotEmpty() && (cell ("noise").isNotEmpty() || cell ("learn").isNotEmpty()))
        {
            errors.add (where + (cell ("noise").isNotEmpty() ? "noise" : "learn") + " learns a noise profile and profile gives one: give one of them");
            continue;
        }
        // A noise cell clears every other learning source the base carries, the command line's
        // profile and learn mode included.
        if (cell ("noise").isNotEmpty())
        {
            job.settings.profileFile.reset();
            job.settings.noiseFile = pathIn (cell ("noise"));
            job.settings.learnRange.reset();
            job.settings.learnAuto = false;
            job.settings.learnNone = false;
        }
        if (cell ("learn").isNotEmpty())
        {
            // "auto" and "none" set their flags; parseLearnRange gives nothing for them, so only
            // the text START:END sets a range, and text that fits none of the three is an error.
            job.settings.learnAuto = cell ("learn") == "auto";
            job.settings.learnNone = cell ("learn") == "none";
            job.settings.learnRange = RenderOptions::parseLearnRange (cell ("learn"));
            job.settings.noiseFile.reset();
            job.settings.profileFile.reset();
            if (! job.settings.learnRange && ! job.settings.learnAuto && ! job.settings.learnNone)
            {
                errors.add (where + "learn needs START:END in seconds with START < END, auto or none, got '" + cell ("learn") + "'");
                continue;
            }
        }
        // A state cell replaces only the state file and leaves learning as it is.
        if (cell ("state").isNotEmpty())
            job.settings.stateFile = pathIn (cell ("state"));
        if (cell ("profile").isNotEmpty())
        {
            job.settings.profileFile = pathIn (cell ("profile"));
            job.settings.noiseFile.reset();
            job.settings.learnRange.reset();
            job.settings.learnAuto = false;
            job.settings.learnNone = false;
        }

        bool settingsOk = true;
        // The cell is split on ';' and empty pieces are skipped: "A=1;;B=2 " gives two settings.
        // Each is added after the base's --set values, so it comes later in the list than the
        // command line's value for the same ID.
        for (const auto& setting : juce::StringArray::fromTokens (cell ("set"), ";", ""))
        {
            if (setting.trim().isEmpty())
                continue;
            std::pair<juce::String, float> value;
            if (const auto problem = RenderOptions::parseSetting (setting.trim(), value))
            {
                errors.add (where + *problem);
                settingsOk = false;
                // The first bad setting ends the cell, and the row adds no job.
                break;
            }
            job.settings.parameterValues.push_back (value);
        }
        if (settingsOk)
            jobs.push_back (std::move (job));
    }
    return jobs;
}
} // namespace Manifest
