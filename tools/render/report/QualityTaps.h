#pragma once

#include "tools/render/report/SpectrogramThumbnail.h"

#include <optional>

// What the quality-control page needs of one file, gathered as it is rendered: the peaks before
// and after, and three thumbnails (the input, the output, and what was removed: the input less
// the output, sample for sample). The renderer hands over each input piece as it is read and each
// output piece as it is written; an output sample n pairs with input sample n (the processor's
// latency is already taken out of the output), so the input waits here until its output comes.
class QualityTaps
{
public:
    // `maxPiece`: the most samples handed over at once. Allocates here only.
    QualityTaps (double sampleRate, int channels, juce::int64 length, int latency, int maxPiece);

    void input (const juce::AudioBuffer<float>& piece, int start, int count);
    void output (const juce::AudioBuffer<float>& piece, int start, int count);

    float peakInDb() const noexcept { return juce::Decibels::gainToDecibels (peakIn, -200.0f); }

    // A sign that content was taken for noise: what was removed in the frames where the output is
    // loud (kLoudFrameDb or more), over the input there, in dB. Cleaning noise from speech or music
    // leaves it far under 0 (the noise is small beside what is loud); a profile learnt from the
    // content itself brings it near 0. Nothing when no frame was loud.
    std::optional<float> loudRemovedDb() const;
    static constexpr float kLoudFrameDb = -30.0f;
    static constexpr double kFrameSeconds = 0.02;
    float peakOutDb() const noexcept { return juce::Decibels::gainToDecibels (peakOut, -200.0f); }

    const SpectrogramThumbnail& before() const noexcept { return beforeThumbnail; }
    const SpectrogramThumbnail& after() const noexcept { return afterThumbnail; }
    const SpectrogramThumbnail& removed() const noexcept { return removedThumbnail; }

private:
    static float peakOf (const juce::AudioBuffer<float>& piece, int start, int count);

    SpectrogramThumbnail beforeThumbnail, afterThumbnail, removedThumbnail;
    juce::AudioBuffer<float> waiting; // input not yet met by its output, a ring
    juce::AudioBuffer<float> difference;
    juce::int64 inputWritten = 0, outputRead = 0;
    float peakIn = 0.0f, peakOut = 0.0f;

    // The current frame's power sums, and the loud frames' totals.
    int frameLength, frameFill = 0;
    double frameIn = 0.0, frameOut = 0.0, frameRemoved = 0.0, loudIn = 0.0, loudRemoved = 0.0;
};
