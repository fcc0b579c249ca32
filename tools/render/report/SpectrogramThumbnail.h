#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

// A small spectrogram of a whole recording, drawn while it streams by once: the quality-control
// page shows one before, one after and one of what was removed for every file of a collection.
//
// The recording's length is known before it starts, so each of the picture's columns is given an
// equal share of it, and a column is the mean power of kFramesPerColumn frames of kFrameSize
// samples spread over its share (the channels mixed; a frame that would begin before the start
// holds silence there). Rows run on a log frequency scale from 40 Hz to the Nyquist frequency;
// levels from kFloorDb to 0 dB (a full-scale sine) map onto a dark to bright scale. Memory: the
// last frame's samples and the picture, whatever the length.
class SpectrogramThumbnail
{
public:
    static constexpr int kFrameOrder = 10;
    static constexpr int kFrameSize = 1 << kFrameOrder;
    static constexpr int kFramesPerColumn = 4;
    static constexpr float kFloorDb = -110.0f;

    SpectrogramThumbnail (double sampleRate, juce::int64 totalSamples, int width = 200, int height = 64);

    // The next `numSamples` of every channel of `buffer` from `start`, in order. Samples past the
    // length given are ignored.
    void add (const juce::AudioBuffer<float>& buffer, int start, int numSamples);

    // The picture so far: columns not yet reached are black.
    juce::Image draw() const;

    // A column's level in dB over the rows between two frequencies (their mean power).
    float levelDb (int column, float lowHz, float highHz) const;

    int getWidth() const noexcept { return width; }

private:
    juce::int64 frameEnd (int index) const noexcept;
    void analyseFrame (int index);
    float rowCentreHz (int row) const noexcept;

    double rate;
    juce::int64 total, position = 0;
    int width, height;
    juce::dsp::FFT fft { kFrameOrder };
    std::vector<float> window;             // Hann, kFrameSize
    std::vector<float> history;            // the last kFrameSize mixed samples, a ring
    std::vector<float> frame;              // 2 * kFrameSize: samples in, magnitudes out
    std::vector<std::pair<int, int>> rows; // the FFT bins each row takes its power from
    std::vector<float> power;              // width * height, summed over a column's frames
    std::vector<int> framesInColumn;
    int nextFrame = 0;
    juce::int64 nextFrameEnd = 0;
};
