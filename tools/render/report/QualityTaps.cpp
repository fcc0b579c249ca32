#include "tools/render/report/QualityTaps.h"

#include <cmath>

QualityTaps::QualityTaps (double sampleRate, int channels, juce::int64 length, int latency, int maxPiece)
    : beforeThumbnail (sampleRate, length), afterThumbnail (sampleRate, length), removedThumbnail (sampleRate, length),
      waiting (channels, latency + 2 * maxPiece), difference (channels, maxPiece)
{
    waiting.clear();
}

float QualityTaps::peakOf (const juce::AudioBuffer<float>& piece, int start, int count)
{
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
        const auto n = juce::jmin (count - done, difference.getNumSamples());
        for (int ch = 0; ch < difference.getNumChannels(); ++ch)
            for (int i = 0; i < n; ++i)
                difference.setSample (ch, i, waiting.getSample (ch, (int) ((outputRead + i) % size))
                                                 - piece.getSample (juce::jmin (ch, piece.getNumChannels() - 1), start + done + i));
        removedThumbnail.add (difference, 0, n);
        outputRead += n;
        done += n;
    }
}
