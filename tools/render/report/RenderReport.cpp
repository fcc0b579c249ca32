/*
 * Turns the renderer's results into the closing report, either as indented readable lines or as
 * one JSON object holding a "files" array. Failed results are left out of the text but kept in the
 * JSON with their error. In the text, an optional value gets its line only when present; in the
 * JSON, it is written as null so its key is still there.
 */
#include "tools/render/report/RenderReport.h"

#include "tools/render/files/PathText.h"

namespace RenderReport
{
juce::String text (const std::vector<OfflineRenderer::Result>& results)
{
    juce::String out;
    for (const auto& r : results)
    {
        if (! r.ok)
            continue; // each failure was told on its own line as it happened

        // The input is shown by file name alone and the output by its whole path; both go through
        // PathText::shown.
        out << PathText::shown (r.input.filename()) << " -> " << PathText::shown (r.output) << "\n"
            << "  duration " << juce::String (r.durationSeconds, 2) << " s, processed at "
            << juce::String (r.realtimeFactor, 1) << "x real time\n";
        // Each line below appears only when the renderer set its value, so a result with none of
        // them shows just the two lines above.
        if (r.noiseLevelDb)
            out << "  learnt noise: " << juce::String (*r.noiseLevelDb, 1) << " dBFS RMS, from " << r.learntFrom << "\n";
        if (r.learntFromQuietest)
            out << "  no pause found: the profile was learnt from the quietest parts, which may hold some of the signal\n";
        if (r.noiseReductionDb)
            out << "  noise floor brought down by " << juce::String (*r.noiseReductionDb, 1) << " dB\n";
        if (r.stateWritten)
            out << "  state saved to " << PathText::shown (*r.stateWritten) << "\n";
        if (r.profileWritten)
            out << "  noise profile saved to " << PathText::shown (*r.profileWritten) << "\n";
        if (r.warning.isNotEmpty())
            out << "  warning: " << r.warning << "\n";
    }
    return out;
}

juce::String json (const std::vector<OfflineRenderer::Result>& results)
{
    juce::Array<juce::var> files;
    for (const auto& r : results)
    {
        // The var built from the DynamicObject at the end of the loop holds it by reference count.
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("input", PathText::toJsonText (r.input));
        entry->setProperty ("ok", r.ok);
        // A failed entry carries only input, ok and error.
        if (! r.ok)
        {
            entry->setProperty ("error", r.error);
        }
        else
        {
            entry->setProperty ("output", PathText::toJsonText (r.output));
            entry->setProperty ("duration_seconds", r.durationSeconds);
            entry->setProperty ("realtime_factor", r.realtimeFactor);
            // An empty optional becomes a void var, which is written as JSON null.
            entry->setProperty ("noise_level_dbfs", r.noiseLevelDb ? juce::var (*r.noiseLevelDb) : juce::var());
            entry->setProperty ("noise_reduction_db", r.noiseReductionDb ? juce::var (*r.noiseReductionDb) : juce::var());
            entry->setProperty ("learnt_from", r.learntFrom);
            // This block is left out when no ranges were learnt, and learnt_from_quietest goes
            // with it. learnt_seconds is the sum of the lengths: ranges 1–3 s and 10–10.5 s give
            // 2.5.
            if (! r.learntRanges.empty())
            {
                juce::Array<juce::var> ranges;
                double total = 0.0;
                for (const auto& range : r.learntRanges)
                {
                    // Each range is written as a two-number array [start, end].
                    ranges.add (juce::Array<juce::var> { range.getStart(), range.getEnd() });
                    total += range.getLength();
                }
                entry->setProperty ("learnt_ranges", ranges);
                entry->setProperty ("learnt_seconds", total);
                entry->setProperty ("learnt_from_quietest", r.learntFromQuietest);
            }
            entry->setProperty ("state_file", r.stateWritten ? juce::var (PathText::toJsonText (*r.stateWritten)) : juce::var());
            entry->setProperty ("profile_file", r.profileWritten ? juce::var (PathText::toJsonText (*r.profileWritten)) : juce::var());
            entry->setProperty ("warning", r.warning.isEmpty() ? juce::var() : juce::var (r.warning));
        }
        files.add (juce::var (entry));
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("files", files);
    // The output is spread over several lines, with numbers kept to at most 3 decimal places, and
    // a final newline is added.
    return juce::JSON::toString (juce::var (root), false, 3) + "\n";
}
} // namespace RenderReport
