#pragma once

#include "dsp/AlignedAllocator.h"
#include "dsp/RealFft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

// Whether a stretch of a recording holds a steady tone: a line in its spectrum that stands far
// above the bins around it, which noise never has, however steady its level (a test tone, a held
// note, a drone, a chord, a whistle). Mains hum is the one such line that is noise: lines on the
// harmonics of a line at 50 or 60 Hz (or twice that) are hum, as long as they stand within
// 40 dB of the broadband noise of the window; further above it they are a tone on the mains
// frequency with nothing under it.
//
// Judged on Hann windows long enough (about 170 ms, bins about 6 Hz wide) to resolve the
// harmonics of 50 Hz hum with noise between them; the channels' powers are summed, so a tone in
// either channel counts. Lines are looked for from 40 Hz to 16 kHz (or just below Nyquist).
class SteadyTones
{
public:
    SteadyTones (double sampleRate, int windowOrder, int numChannels);

    int windowLength() const noexcept { return fft->getSize(); }

    // Appends `count` samples (at most a window) of each channel of `source` from `start` to the
    // window, dropping as many of its oldest. The window starts as digital silence.
    void append (const juce::AudioBuffer<float>& source, int start, int count);

    // Judges the window as it stands.
    bool holdsTone();

private:
    struct Line
    {
        double hz;
        int bin;
    };

    void findLines();
    bool allHum() const;
    bool farAboveTheNoise();

    double binHz;
    int lowestBin, highestBin;
    std::unique_ptr<RealFft> fft; // held apart so that the levels holding it can be moved
    juce::AudioBuffer<float> history; // the window's samples, from writePosition round to it
    int writePosition = 0;
    AlignedFloats window, windowed, spectrum;
    std::vector<double> power;
    std::vector<Line> lines;
    std::vector<char> inLine; // the bins that belong to a line
};
