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

    // A sign that content was taken for noise: how closely what was removed rises and falls with
    // the output, as the correlation of their levels over 20 ms frames (-1 to 1). Noise removed
    // from speech or music keeps to its own level whatever the content does (near 0, or below:
    // less is taken where the content is loud); a profile learnt from the content takes most
    // where the content is loudest (towards 1). Nothing when fewer than kMinFrames frames had
    // sound, or when either level never moved.
    std::optional<float> removedFollowsOutput() const;
    static constexpr double kFrameSeconds = 0.02;
    static constexpr int kMinFrames = 50;
    static constexpr double kSilentFramePower = 1.0e-10; // -100 dBFS: digital silence, left out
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

    // The current frame's power sums; then, over the frames with sound, the sums that make the
    // correlation of the output's level (dB) with the removed level (dB).
    int frameLength, frameFill = 0;
    double frameIn = 0.0, frameOut = 0.0, frameRemoved = 0.0;
    int frames = 0;
    double sumOut = 0.0, sumRemoved = 0.0, sumOut2 = 0.0, sumRemoved2 = 0.0, sumOutRemoved = 0.0;
    void endFrame();
};
