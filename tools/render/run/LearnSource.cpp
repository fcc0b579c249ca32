/*
 * Builds the LearnSource a render learns its profile from, taking the first that applies of a
 * noise file, a --learn range or --learn auto. Each way fills the samples to learn from and the
 * report's description, and the range and auto ways also set the part of the input the reduction
 * is judged on. A failure returns nothing with its reason in `error`, and only a range the input
 * cannot hold marks a usage error.
 */
#include "tools/render/run/LearnSource.h"

#include "tools/render/files/PathText.h"
#include "tools/render/learn/FoundNoise.h"

#include <algorithm>
#include <cmath>

namespace
{
// Copies `source` into a buffer of `channels` channels: a mono source feeds every channel, a
// stereo source into mono keeps its left channel.
juce::AudioBuffer<float> matchChannels (const juce::AudioBuffer<float>& source, int channels)
{
    juce::AudioBuffer<float> out (channels, source.getNumSamples());
    for (int ch = 0; ch < channels; ++ch)
        out.copyFrom (ch, 0, source, juce::jmin (ch, source.getNumChannels() - 1), 0, source.getNumSamples());
    return out;
}
} // namespace

std::optional<LearnSource> LearnSource::choose (const RenderOptions& options, Input in, const std::optional<Input>& noise,
                                                const RenderProgress& progress, juce::String& error, bool& usageError)
{
    LearnSource source;
    const auto rate = in.sampleRate;
    if (noise)
    {
        // A rate mismatch is a plain error, so `usageError` stays as it was.
        if (noise->sampleRate != rate)
        {
            error = "the noise file runs at " + juce::String (noise->sampleRate) + " Hz and the input at " + juce::String (rate)
                  + " Hz; they must match";
            return std::nullopt;
        }
        // The noise file's own channels are read, at most kNoiseMeasuredSeconds of them: at 48000
        // Hz a noise file longer than 10 s gives 480000 samples.
        juce::AudioBuffer<float> head (noise->channels, juce::jmin (noise->length, (int) (kNoiseMeasuredSeconds * rate)));
        if (! noise->samples.read (head, 0, 0, head.getNumSamples()))
        {
            error = "cannot read the noise file '" + PathText::shown (*options.noiseFile) + "'";
            return std::nullopt;
        }
        // Shaped to the input's channel count, so the measured head can later run through a
        // processor set up for the input; `judgedRange` stays empty here.
        source.samples = matchChannels (head, in.channels);
        source.description.learntFrom = PathText::shown (options.noiseFile->filename());
    }
    else if (options.learnRange)
    {
        // Checked in floating point before any conversion: seconds from the command line can be
        // anything a double holds.
        const auto length = in.length;
        const auto startSample = options.learnRange->startSeconds * rate, endSample = options.learnRange->endSeconds * rate;
        // Out-of-range values are pinned so the check fails without converting a huge double to
        // int: with length 48000 at 48 kHz, 0.5:2 s gives start 24000 and end 48001, which fails
        // end > length, while 0.25:0.5 s gives 12000 to 24000 and passes.
        const auto start = startSample < (double) length ? (int) std::llround (startSample) : length;
        const auto end = endSample <= (double) length ? (int) std::llround (endSample) : length + 1;
        if (start >= length || end > length || end <= start)
        {
            usageError = true;
            error = "the learn range " + juce::String (options.learnRange->startSeconds) + ":" + juce::String (options.learnRange->endSeconds)
                  + " s lies outside the input, which is " + juce::String (length / rate, 2) + " s long";
            return std::nullopt;
        }
        source.judgedRange = { start, end };
        source.samples.setSize (in.channels, end - start);
        if (! in.samples.read (source.samples, 0, start, end - start))
        {
            error = "the learn range could not be read";
            return std::nullopt;
        }
        source.description.learntFrom = juce::String (options.learnRange->startSeconds) + "-" + juce::String (options.learnRange->endSeconds) + " s of the input";
    }
    else if (options.learnAuto)
    {
        // FoundNoise::find writes its own reason into `error`, and the first pass gets
        // kFramePassShare of the progress.
        auto found = FoundNoise::find (in.samples, in.channels, in.length, rate, progress, kFramePassShare, error);
        if (! found)
            return std::nullopt;
        source.samples = std::move (found->samples);
        for (const auto& r : found->ranges)
            source.description.learntRanges.push_back ({ r.getStart() / rate, r.getEnd() / rate });
        source.description.learntFromQuietest = found->fallback;
        source.description.learntFrom = FoundNoise::describe (*found, rate);

        // The reduction is judged on the longest of them.
        source.judgedRange = *std::max_element (found->ranges.begin(), found->ranges.end(),
                                                [] (auto x, auto y) { return x.getLength() < y.getLength(); });
        // Among stretches of equal length max_element keeps the first; that stretch is read afresh
        // into `judged`, which judgedInput() then returns in place of the joined samples.
        source.judged.setSize (in.channels, source.judgedRange.getLength());
        source.judgedSeparately = true;
        if (! in.samples.read (source.judged, 0, source.judgedRange.getStart(), source.judgedRange.getLength()))
        {
            error = "the noise found in the input could not be read";
            return std::nullopt;
        }
    }
    // With none of the three options set, the source comes back with no samples and an empty
    // judged range.
    return source;
}
