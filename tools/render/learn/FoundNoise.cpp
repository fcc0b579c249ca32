#include "tools/render/learn/FoundNoise.h"

#include "tools/render/learn/FrameLevels.h"

#include <cmath>

namespace FoundNoise
{
namespace
{
// The input is read in pieces of this many samples.
constexpr int kPiece = 1 << 14;

bool measureFrames (SampleSource& in, int channels, int length, FrameLevels& levels,
                    const RenderProgress& progress, double progressEnd)
{
    juce::AudioBuffer<float> piece (channels, kPiece);
    for (int start = 0; start < length; start += kPiece)
    {
        const auto count = juce::jmin (kPiece, length - start);
        if (! in.read (piece, 0, start, count))
            return false;
        levels.add (piece, count);
        if (progress)
            progress (progressEnd * (start + count) / length);
    }
    return true;
}

// The ranges of the input one after another, each join crossfaded at equal power over 10 ms:
// two pieces of one noise then join without a click or a dip that the learn pass would take for
// part of the noise.
bool readRanges (SampleSource& in, int channels, const std::vector<juce::Range<int>>& ranges, double rate,
                 juce::AudioBuffer<float>& dest)
{
    auto fade = (int) (0.01 * rate), total = 0;
    for (const auto& r : ranges)
    {
        fade = juce::jmin (fade, r.getLength() / 2);
        total += r.getLength();
    }
    total -= fade * ((int) ranges.size() - 1);
    dest.setSize (channels, total);

    juce::AudioBuffer<float> piece;
    int position = 0;
    for (size_t i = 0; i < ranges.size(); ++i)
    {
        const auto& r = ranges[i];
        piece.setSize (channels, r.getLength(), false, false, true);
        if (! in.read (piece, 0, r.getStart(), r.getLength()))
            return false;
        const auto overlap = i == 0 ? 0 : fade;
        position -= overlap;
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* out = dest.getWritePointer (ch, position);
            const auto* from = piece.getReadPointer (ch);
            for (int n = 0; n < overlap; ++n)
            {
                const auto angle = juce::MathConstants<double>::halfPi * (n + 0.5) / overlap;
                out[n] = (float) (out[n] * std::cos (angle) + from[n] * std::sin (angle));
            }
            dest.copyFrom (ch, position + overlap, piece, ch, overlap, r.getLength() - overlap);
        }
        position += r.getLength();
    }
    return true;
}
} // namespace

std::optional<Found> find (SampleSource& in, int channels, int length, double rate,
                           const RenderProgress& progress, double progressEnd, juce::String& error)
{
    Found found;
    {
        FrameLevels levels (rate, channels);
        if (! measureFrames (in, channels, length, levels, progress, progressEnd))
        {
            error = "the audio could not be read to its end";
            return std::nullopt;
        }
        static_cast<NoiseStretches::Choice&> (found) = NoiseStretches::choose (levels, length);
    }
    // A recording that is a steady tone throughout (a test tone, a drone, music that never rests)
    // is refused rather than learnt from its quietest parts: those are the tone itself, and the
    // render would take it away. Unattended, a failed file is found in the report and given a
    // range or a noise file; a tone cleaned away would be found by ear, if ever.
    if (found.ranges.empty())
    {
        error = found.steadyTone ? "every part of the input holds a steady tone (a test tone, a held note, a drone or music that "
                                   "never rests) and none holds noise alone to learn; give it a learn range or a noise file"
                                 : "the input is silent: there is no noise in it to learn";
        return std::nullopt;
    }
    if (! readRanges (in, channels, found.ranges, rate, found.samples))
    {
        error = "the noise found in the input could not be read";
        return std::nullopt;
    }
    return found;
}

juce::String describe (const Found& found, double rate)
{
    juce::StringArray parts;
    double total = 0.0;
    for (const auto& r : found.ranges)
    {
        parts.add (juce::String (r.getStart() / rate, 2) + "-" + juce::String (r.getEnd() / rate, 2));
        total += r.getLength() / rate;
    }
    return (found.fallback ? juce::String ("the quietest parts of the input (no stretch of noise alone found), ")
                           : found.ranges.size() == 1 ? juce::String ("1 stretch of noise alone in the input, ")
                                                      : juce::String ((int) found.ranges.size()) + " stretches of noise alone in the input, ")
         + juce::String (total, 2) + " s in all: " + parts.joinIntoString (", ") + " s";
}
} // namespace FoundNoise
