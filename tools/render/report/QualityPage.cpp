/*
 * Builds a quality page for a run from its report records. Each record becomes a JSON object with
 * its flags, shown paths, links from the page's folder and thumbnail links. Totals are summed over
 * all records, and the JSON takes the place of "@DATA@" in the page template. flagsOf decides both
 * each file's flags and the flagged total. The page is written beside itself as ".partial" and
 * renamed over the old one.
 */
#include "tools/render/report/QualityPage.h"

#include "tools/render/files/PathText.h"
#include "tools/render/report/QualityPageTemplate.h"

#include <fstream>

namespace QualityPage
{
namespace
{
// A missing value becomes an empty var, so an absent measure is kept apart from 0.
juce::var optionalNumber (const std::optional<double>& x) { return x ? juce::var (*x) : juce::var(); }

juce::var picturesOf (const std::filesystem::path& pageFolder, const RunReport::Record& record)
{
    juce::Array<juce::var> pictures;
    // Without thumbnails the list is empty. Otherwise the suffix is added to the base name itself,
    // not as a new name: "thumbs/a" gives "thumbs/a-before.png".
    if (record.thumbnails)
        for (const char* suffix : { "-before.png", "-after.png", "-removed.png" })
        {
            auto name = *record.thumbnails;
            name += suffix;
            pictures.add (linkFrom (pageFolder, name));
        }
    return pictures;
}

juce::var fileEntry (const std::filesystem::path& pageFolder, const RunReport::Record& r)
{
    // The object belongs to the var it is returned in; juce::var reference-counts DynamicObject.
    auto* f = new juce::DynamicObject();
    juce::Array<juce::var> flags;
    for (const auto& flag : flagsOf (r))
        flags.add (flag);
    f->setProperty ("flags", flags);
    f->setProperty ("input", PathText::shown (r.input));
    f->setProperty ("inputHref", linkFrom (pageFolder, r.input));
    f->setProperty ("output", PathText::shown (r.output));
    f->setProperty ("outputHref", linkFrom (pageFolder, r.output));
    f->setProperty ("duration", r.durationSeconds);
    f->setProperty ("rate", r.sampleRate);
    f->setProperty ("channels", r.channels);
    f->setProperty ("noise", optionalNumber (r.noiseLevelDb));
    f->setProperty ("learnt", r.learntFrom);
    f->setProperty ("reduction", optionalNumber (r.noiseReductionDb));
    f->setProperty ("peakIn", optionalNumber (r.peakInDb));
    f->setProperty ("peakOut", optionalNumber (r.peakOutDb));
    f->setProperty ("follows", optionalNumber (r.removedFollowsOutput));
    f->setProperty ("status", r.status);
    // An empty error becomes an empty var rather than an empty string.
    f->setProperty ("error", r.error.isEmpty() ? juce::var() : juce::var (r.error));
    f->setProperty ("pictures", picturesOf (pageFolder, r));
    return f;
}

// JSON as the text of a script element: nothing in it may close the element or open a comment.
juce::String asScriptText (const juce::String& json)
{
    // "</" would end the script element at "</script>", and "<!--" would change how the script
    // text is read. U+2028 and U+2029 are legal inside JSON strings but not in older JavaScript
    // string literals. Each replacement only adds a backslash that a script string drops.
    return json.replace ("</", "<\\/").replace ("<!--", "<\\!--").replace (juce::String::charToString (0x2028), "\\u2028")
        .replace (juce::String::charToString (0x2029), "\\u2029");
}
} // namespace

juce::StringArray flagsOf (const RunReport::Record& r)
{
    juce::StringArray flags;
    if (r.status == "failed")
        flags.add ("failed");
    // A peak at or above 0 dB, or a warning that mentions clipping, flags the file; the flag can
    // also apply to a failed file.
    if ((r.peakOutDb && *r.peakOutDb >= 0.0) || r.warning.contains ("clipped"))
        flags.add ("clipped");
    if (r.learntFromQuietest.value_or (false))
        flags.add ("fallback");
    // Reduction thresholds apply only to ok records, since skipped and failed records carry no new
    // result.
    if (r.status == "ok" && r.noiseReductionDb && *r.noiseReductionDb < kLittleReductionDb)
        flags.add ("little removed");
    if (r.status == "ok" && r.noiseReductionDb && *r.noiseReductionDb >= kDeepReductionDb)
        flags.add ("deep");
    if (r.status == "ok" && r.removedFollowsOutput && *r.removedFollowsOutput >= kContentTakenFollows)
        flags.add ("content taken");
    return flags;
}

juce::String linkFrom (const std::filesystem::path& pageFolder, const std::filesystem::path& file)
{
    auto relative = file.is_absolute() && pageFolder.is_absolute() ? file.lexically_relative (pageFolder) : std::filesystem::path();
    const auto absolute = relative.empty();
#if JUCE_WINDOWS
    // On Windows the UTF-8 form is used; elsewhere the path's own bytes are encoded as they are.
    const auto bytes = (absolute ? file : relative).generic_u8string();
#else
    const auto bytes = (absolute ? file : relative).generic_string();
#endif
    juce::String link (absolute ? "file://" : "");
    // Every byte outside letters, digits, "-._~" and "/" is percent-encoded, padded to two hex
    // digits: a space gives "%20" and a byte of value 5 gives "%05".
    for (const auto c : bytes)
    {
        const auto b = (unsigned char) c;
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_'
            || b == '~' || b == '/')
            link << (char) b;
        else
            link << "%" << juce::String::toHexString ((int) b).paddedLeft ('0', 2).toUpperCase();
    }
    return link;
}

std::optional<juce::String> write (const std::filesystem::path& page, const std::vector<RunReport::Record>& records,
                                   std::optional<double> wallSeconds)
{
    const auto pageFolder = page.parent_path();
    auto* totals = new juce::DynamicObject();
    int ok = 0, failed = 0, skipped = 0, fallbacks = 0, flagged = 0;
    double audioSeconds = 0.0, cpuSeconds = 0.0;
    juce::Array<juce::var> files;
    for (const auto& r : records)
    {
        ok += r.status == "ok" ? 1 : 0;
        failed += r.status == "failed" ? 1 : 0;
        skipped += r.status == "skipped" ? 1 : 0;
        fallbacks += r.learntFromQuietest.value_or (false) ? 1 : 0;
        // A record counts once here however many flags it has.
        flagged += flagsOf (r).isEmpty() ? 0 : 1;
        audioSeconds += r.durationSeconds;
        cpuSeconds += r.cpuSeconds;
        files.add (fileEntry (pageFolder, r));
    }
    totals->setProperty ("files", (int) records.size());
    totals->setProperty ("audioSeconds", audioSeconds);
    totals->setProperty ("ok", ok);
    totals->setProperty ("failed", failed);
    totals->setProperty ("skipped", skipped);
    totals->setProperty ("fallbacks", fallbacks);
    totals->setProperty ("flagged", flagged);
    totals->setProperty ("cpuSeconds", cpuSeconds);
    totals->setProperty ("wallSeconds", optionalNumber (wallSeconds));

    auto* data = new juce::DynamicObject();
    data->setProperty ("totals", totals);
    data->setProperty ("files", files);
    // The JSON is written on one line and made safe as script text before it replaces the
    // placeholder.
    const auto html = juce::String (kQualityPageTemplate).replace ("@DATA@", asScriptText (juce::JSON::toString (juce::var (data), true)));

    // Written beside the page and renamed over it, so a reader never sees half a page.
    auto partial = page;
    // "page.html" is written as "page.html.partial" in the same folder, so the rename below stays
    // within one file system.
    partial += ".partial";
    {
        std::ofstream out (partial, std::ios::binary | std::ios::trunc);
        const auto utf8 = html.toStdString();
        out.write (utf8.data(), (std::streamsize) utf8.size());
        out.close();
        // Checked after close, so a failed open, write or final flush all land here, and the
        // half-written file is removed.
        if (! out)
        {
            std::error_code ignored;
            std::filesystem::remove (partial, ignored);
            return "cannot write the page '" + PathText::shown (page) + "'";
        }
    }
    std::error_code error;
    // std::filesystem::rename replaces an existing page; on failure the partial file is removed
    // and the error from that removal is not looked at.
    std::filesystem::rename (partial, page, error);
    if (error)
    {
        std::filesystem::remove (partial, error);
        return "cannot write the page '" + PathText::shown (page) + "'";
    }
    return std::nullopt;
}
} // namespace QualityPage
