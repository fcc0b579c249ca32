/*
 * Reads a CSV manifest into render jobs. The file is size-capped, read whole, stripped of a
 * leading byte order mark, and refused if it holds a NUL byte or bytes that are not shortest-form
 * UTF-8. parseCsv splits the text into records, each tagged with the line it starts on. The first
 * record is the header, which maps column names to positions. Each later record becomes a
 * RenderJob that starts from the base options and takes its paths and settings from its own cells.
 * Messages collect in the caller's errors array.
 */
#include "tools/render/Manifest.h"

#include "tools/render/PathText.h"
#include "tools/render/RegularFile.h"

#include <cstring>
#include <map>

namespace Manifest
{
namespace
{
// The column names a header may use, compared after trimming and lowercasing each header cell;
// only input and output are required.
const juce::StringArray kColumns { "input", "output", "noise", "learn", "state", "set" };

// A manifest is a list of paths and settings; anything near this size is not one.
constexpr juce::int64 kMaxManifestBytes = 256LL << 20;

// UTF-8 in its shortest form: an overlong form of '/' or '.' must not pass for one in a path.
bool isStrictUtf8 (const char* text, size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);
    for (size_t i = 0; i < size;)
    {
        // Each step consumes one whole sequence. A zero length means no valid sequence starts at
        // i, so the whole text is refused.
        const auto length = PathText::validSequenceLength (bytes + i, size - i);
        if (length == 0)
            return false;
        i += (size_t) length;
    }
    return true;
}
} // namespace

bool parseCsv (const juce::String& text, std::vector<std::pair<int, juce::StringArray>>& records, juce::String& error)
{
    juce::StringArray record;
    juce::String field;
    // quoted means inside quotes. fieldStarted means the field already has a character or an
    // opening quote. afterQuote means a closing quote was seen, so only a comma or a line end may
    // follow.
    bool quoted = false, fieldStarted = false, afterQuote = false;
    int line = 1, recordLine = 1;

    const auto endField = [&]
    {
        record.add (field);
        field.clear();
        fieldStarted = afterQuote = false;
    };
    const auto endRecord = [&]
    {
        endField();
        // An empty line yields one empty field. Dropping it skips blank lines and the empty record
        // left by a final newline, while a line of only commas is kept.
        const auto blank = record.size() == 1 && record[0].isEmpty();
        if (! blank)
            records.emplace_back (recordLine, record);
        record.clear();
    };

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (quoted)
        {
            if (c == '"')
            {
                // Inside quotes, a doubled quote is a literal quote and a single one closes the
                // field.
                if (*p == '"')
                {
                    field << '"';
                    ++p;
                }
                else
                {
                    quoted = false;
                    afterQuote = true;
                }
            }
            else
            {
                // A newline inside quotes is field text, but it still advances the line count so
                // that later messages name the right line.
                if (c == '\n')
                    ++line;
                field << juce::String::charToString (c);
            }
            continue;
        }

        // Outside quotes, a CR is dropped only before an LF. A lone CR is kept as field text, or
        // refused right after a closing quote.
        if (c == ',')
            endField();
        else if (c == '\r' && *p == '\n')
            continue; // CRLF: the LF ends the record
        else if (c == '\n')
        {
            endRecord();
            recordLine = ++line;
        }
        else if (afterQuote)
        {
            error = "line " + juce::String (line) + ": text after a closing quote";
            return false;
        }
        else if (c == '"')
        {
            // A quote is only special as a field's first character, so ab"c and a space before an
            // opening quote are both refused.
            if (fieldStarted)
            {
                error = "line " + juce::String (line) + ": a quote inside a field that does not start with one";
                return false;
            }
            quoted = true;
            fieldStarted = true;
        }
        else
        {
            fieldStarted = true;
            field << juce::String::charToString (c);
        }
    }

    // Text that ends inside quotes names the line where the record began.
    if (quoted)
    {
        error = "line " + juce::String (recordLine) + ": a quoted field is never closed";
        return false;
    }
    // The last record needs no trailing newline.
    endRecord();
    return true;
}

// A file or header problem adds messages and returns nothing. A bad row adds a message naming its
// line and is left out, while the other rows are still returned. Callers must therefore check
// errors, not just the result.
std::vector<RenderJob> read (const std::filesystem::path& manifest, const RenderOptions& base, juce::StringArray& errors)
{
    const auto name = "the manifest '" + PathText::shown (manifest) + "'";
    juce::String why;
    auto stream = RegularFile::open (manifest, why);
    if (stream == nullptr)
    {
        errors.add ("cannot read " + name + ": " + why);
        return {};
    }
    // The size is checked before reading, so an oversized file is never loaded. 256 << 20 bytes is
    // 256 MiB, and shifting back by 20 gives 256 for the message.
    if (stream->getTotalLength() > kMaxManifestBytes)
    {
        errors.add (name + " is larger than " + juce::String (kMaxManifestBytes >> 20) + " MiB");
        return {};
    }

    juce::MemoryBlock bytes;
    // A read shorter than the reported length counts as a failure.
    if (stream->readIntoMemoryBlock (bytes) != (size_t) stream->getTotalLength())
    {
        errors.add ("cannot read " + name + ": a read error");
        return {};
    }
    auto* data = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();
    if (size >= 3 && std::memcmp (data, "\xEF\xBB\xBF", 3) == 0) // a byte order mark some spreadsheets write
    {
        data += 3;
        size -= 3;
    }
    if (std::memchr (data, 0, size) != nullptr || ! isStrictUtf8 (data, size))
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
    // parseCsv drops blank lines, so a file of only blank lines also lands here.
    if (records.empty())
    {
        errors.add (name + " is empty: it needs a header row (input,output,...)");
        return {};
    }

    // The header names the columns, in any order.
    std::map<juce::String, int> column;
    const auto& [headerLine, header] = records.front();
    // Every header cell is checked, so all unknown and repeated columns are reported together.
    for (int i = 0; i < header.size(); ++i)
    {
        const auto key = header[i].trim().toLowerCase();
        if (! kColumns.contains (key))
            errors.add (name + ", line " + juce::String (headerLine) + ": unknown column '" + header[i] + "' (columns: "
                        + kColumns.joinIntoString (",") + ")");
        else if (! column.emplace (key, i).second)
            errors.add (name + ", line " + juce::String (headerLine) + ": the column '" + key + "' appears twice");
    }
    for (const auto* required : { "input", "output" })
        if (column.count (required) == 0)
            errors.add (name + ", line " + juce::String (headerLine) + ": the header row has no '" + required + "' column");
    // Any header problem stops the read here, before any row is looked at.
    if (! errors.isEmpty())
        return {};

    const auto folder = manifest.parent_path();
    // Relative paths resolve against the manifest's folder, not the working directory. Example:
    // manifest /data/m.csv and cell a/../b.wav give /data/b.wav.
    const auto pathIn = [&folder] (const juce::String& text)
    {
        const auto given = std::filesystem::u8path (text.trim().toStdString());
        return (given.is_absolute() ? given : folder / given).lexically_normal();
    };

    std::vector<RenderJob> jobs;
    for (size_t r = 1; r < records.size(); ++r)
    {
        const auto line = records[r].first;
        const auto& cells = records[r].second; // not a structured binding: the lambda below captures it
        const auto where = name + ", line " + juce::String (line) + ": ";
        // A row whose field count differs from the header's is reported and skipped.
        if (cells.size() != header.size())
        {
            errors.add (where + juce::String (cells.size()) + " fields where the header has " + juce::String (header.size()));
            continue;
        }
        // A column missing from the header reads as empty, just like an empty cell. The count is
        // checked first, so column[key] never inserts.
        const auto cell = [&] (const char* key) { return column.count (key) != 0 ? cells[column[key]].trim() : juce::String(); };

        RenderJob job;
        job.manifestLine = line;
        // Settings start as a copy of the base options, so a row only overrides what its cells
        // give.
        job.settings = base;
        if (cell ("input").isEmpty() || cell ("output").isEmpty())
        {
            errors.add (where + "input and output are both needed");
            continue;
        }
        job.input = pathIn (cell ("input"));
        const auto output = pathIn (cell ("output"));
        job.setOutput (output.parent_path(), output.filename());

        // Noise and learn exclude each other. Whichever is given clears the other's settings taken
        // from base, so the row's choice replaces base's rather than adding to it.
        if (cell ("noise").isNotEmpty() && cell ("learn").isNotEmpty())
        {
            errors.add (where + "noise and learn both say where to learn from: give one");
            continue;
        }
        if (cell ("noise").isNotEmpty())
        {
            job.settings.noiseFile = pathIn (cell ("noise"));
            job.settings.learnRange.reset();
            job.settings.learnAuto = false;
        }
        if (cell ("learn").isNotEmpty())
        {
            // The row is refused only when the cell is neither "auto" nor a range that
            // parseLearnRange accepts.
            job.settings.learnAuto = cell ("learn") == "auto";
            job.settings.learnRange = RenderOptions::parseLearnRange (cell ("learn"));
            job.settings.noiseFile.reset();
            if (! job.settings.learnRange && ! job.settings.learnAuto)
            {
                errors.add (where + "learn needs START:END in seconds with START < END, or auto, got '" + cell ("learn") + "'");
                continue;
            }
        }
        if (cell ("state").isNotEmpty())
            job.settings.stateFile = pathIn (cell ("state"));

        bool settingsOk = true;
        // Settings are split on semicolons and empty pieces are skipped. The first setting that
        // parseSetting rejects drops the whole row. Accepted ones are appended after any parameter
        // values from base.
        for (const auto& setting : juce::StringArray::fromTokens (cell ("set"), ";", ""))
        {
            if (setting.trim().isEmpty())
                continue;
            std::pair<juce::String, float> value;
            if (const auto problem = RenderOptions::parseSetting (setting.trim(), value))
            {
                errors.add (where + *problem);
                settingsOk = false;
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
