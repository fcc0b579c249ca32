/*
 * Measures one file as it renders: input and output peaks, three spectrogram thumbnails, and how
 * closely the level of what was removed follows the output level. input() stores each sample in
 * the ring `waiting` at its running input count, and output() reads the ring at its running output
 * count, so output sample n meets input sample n. An input sample must arrive before its output
 * sample, and no further ahead than the ring holds. endFrame() folds each 20 ms frame into sums
 * that removedFollowsOutput() turns into a correlation.
 */
#include "tools/render/report/QualityTaps.h"

#include <cmath>

// The ring holds the latency plus two whole pieces. The frame is at least one sample long: at
// 48000 Hz it is 960 samples.
QualityTaps::QualityTaps (double sampleRate, int channels, juce::int64 length, int latency, int maxPiece)
    : beforeThumbnail (sampleRate, length), afterThumbnail (sampleRate, length), removedThumbnail (sampleRate, length),
      waiting (channels, latency + 2 * maxPiece), difference (channels, maxPiece),
      frameLength (juce::jmax (1, (int) std::lround (sampleRate * kFrameSeconds)))
{
    // Zeroed so that a slot read before any input reaches it holds silence.
    waiting.clear();
}

float QualityTaps::peakOf (const juce::AudioBuffer<float>& piece, int start, int count)
{
    // Starting at zero means an empty or all-NaN piece gives 0, which the dB getters floor at
    // -200.
    auto peak = 0.0f;
    for (int ch = 0; ch < piece.getNumChannels(); ++ch)
        for (int i = 0; i < count; ++i)
            if (const auto x = std::abs (piece.getSample (ch, start + i)); x > peak) // a NaN never counts
                peak = x;
    return peak;
}

void QualityTaps::input (const juce::AudioBuffer<float>& piece, int start, int count)
{
    peakIn = juce::jmax (peakIn, peakOf (piece, start, count));
    beforeThumbnail.add (piece, start, count);
    const auto size = waiting.getNumSamples();
    // Slot = inputWritten % size. A piece with fewer channels than the ring repeats its last
    // channel into the rest, so a mono piece fills both sides of a stereo ring.
    for (int i = 0; i < count; ++i, ++inputWritten)
        for (int ch = 0; ch < waiting.getNumChannels(); ++ch)
            waiting.setSample (ch, (int) (inputWritten % size), piece.getSample (juce::jmin (ch, piece.getNumChannels() - 1), start + i));
}

void QualityTaps::output (const juce::AudioBuffer<float>& piece, int start, int count)
{
    peakOut = juce::jmax (peakOut, peakOf (piece, start, count));
    afterThumbnail.add (piece, start, count);

    // What was removed: the input that sample stood for, less the sample.
    const auto size = waiting.getNumSamples();
    for (int done = 0; done < count;)
    {
        // `difference` holds at most maxPiece samples, so a longer output piece is taken in
        // chunks.
        const auto n = juce::jmin (count - done, difference.getNumSamples());
        for (int i = 0; i < n; ++i)
        {
            for (int ch = 0; ch < difference.getNumChannels(); ++ch)
            {
                const auto in = waiting.getSample (ch, (int) ((outputRead + i) % size));
                const auto out = piece.getSample (juce::jmin (ch, piece.getNumChannels() - 1), start + done + i);
                difference.setSample (ch, i, in - out);
                // Non-finite samples still go into the removed thumbnail, but they are kept out of
                // the power sums so they cannot spoil a frame.
                if (std::isfinite (in) && std::isfinite (out))
                {
                    frameIn += (double) in * in;
                    frameOut += (double) out * out;
                    frameRemoved += (double) (in - out) * (in - out);
                }
            }
            // frameFill carries over between calls, so frames span piece boundaries. A last
            // partial frame is never counted.
            if (++frameFill == frameLength)
                endFrame();
        }
        removedThumbnail.add (difference, 0, n);
        outputRead += n;
        done += n;
    }
}

void QualityTaps::endFrame()
{
    const auto values = (double) frameLength * difference.getNumChannels();
    // The test uses mean power per sample and channel. For example, an input frame averaging 1e-12
    // is left out.
    if (frameIn / values >= kSilentFramePower)
    {
        // A floor far under anything audible keeps a frame where nothing was removed finite.
        const auto out = 10.0 * std::log10 (frameOut / values + 1.0e-14);
        const auto removed = 10.0 * std::log10 (frameRemoved / values + 1.0e-14);
        ++frames;
        sumOut += out;
        sumRemoved += removed;
        sumOut2 += out * out;
        sumRemoved2 += removed * removed;
        sumOutRemoved += out * removed;
    }
    frameFill = 0;
    frameIn = frameOut = frameRemoved = 0.0;
}

std::optional<float> QualityTaps::removedFollowsOutput() const
{
    // 50 frames of 20 ms is one second of sound.
    if (frames < kMinFrames)
        return std::nullopt;
    const auto n = (double) frames;
    const auto covariance = sumOutRemoved / n - (sumOut / n) * (sumRemoved / n);
    const auto varianceOut = sumOut2 / n - (sumOut / n) * (sumOut / n);
    const auto varianceRemoved = sumRemoved2 / n - (sumRemoved / n) * (sumRemoved / n);
    // Levels that hardly move (a steady tone, nothing removed at all) say nothing either way.
    constexpr double kStill = 1.0e-6; // dB squared
    if (varianceOut < kStill || varianceRemoved < kStill)
        return std::nullopt;
    // Pearson correlation from the running sums, clamped because rounding can push it just past
    // ±1.
    return (float) juce::jlimit (-1.0, 1.0, covariance / std::sqrt (varianceOut * varianceRemoved));
}
