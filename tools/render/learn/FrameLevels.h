#pragma once

#include "tools/render/learn/SteadyTones.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <vector>

// The level of every frame of a recording in a few bands, gathered while the recording streams
// by once. Keeps two bytes per band and frame and nothing of the audio, so an hour at 48 kHz
// costs 7 MB whatever the channel count.
//
// Frames are Hann windows of about 40 ms (a power of two at the file's rate) every half frame;
// the channels' powers are summed, so a frame counts as quiet only when every channel is. Bands
// are about a third of an octave wide, from 40 Hz to 16 kHz or just below Nyquist, and never
// narrower than four bins, so that the level of noise alone varies little from frame to frame.
// Whether a frame holds a steady tone (SteadyTones) is judged on windows four frames long, one
// every half window, and a frame takes the verdict of the window centred nearest it: a byte per
// window.
class FrameLevels
{
public:
    FrameLevels (double sampleRate, int numChannels);

    // Feeds the next `count` samples of each of the piece's first numChannels channels.
    void add (const juce::AudioBuffer<float>& piece, int count);

    int numFrames() const noexcept { return (int) silent.size(); }
    int numBands() const noexcept { return (int) bandStarts.size() - 1; }
    int frameLength() const noexcept { return frameSize; }
    int hop() const noexcept { return frameSize / 2; }
    double sampleRate() const noexcept { return rate; }

    // Band power in dB (of the unnormalised FFT of the windowed frame; only differences matter).
    float levelDb (int frame, int band) const noexcept
    {
        return 0.01f * (float) levels[(size_t) frame * (size_t) numBands() + (size_t) band];
    }

    // Below about -90 dBFS RMS in every channel, in either half of the frame: digital silence or
    // dither, too quiet for a learn pass to hear, or a frame that runs into it.
    bool isSilent (int frame) const noexcept { return silent[(size_t) frame] != 0; }

    // A line in the spectrum far above the noise around it, other than mains hum (SteadyTones).
    // Never in a recording shorter than one tone window (about 170 ms).
    bool holdsTone (int frame) const noexcept
    {
        if (tonal.empty())
            return false;
        const auto nearest = (frame - toneLag + toneStride / 2) / toneStride; // rounded, for frames past the first centre
        return tonal[(size_t) juce::jlimit (0, (int) tonal.size() - 1, frame < toneLag ? 0 : nearest)] != 0;
    }

private:
    void analyseFrame();

    double rate;
    int frameSize;
    juce::dsp::FFT fft;
    std::vector<float> window, transform;
    juce::AudioBuffer<float> pending; // the frame being filled
    int filled = 0;
    std::vector<int> bandStarts;      // first bin of each band, then one past the last band's end
    std::vector<double> binPower;
    std::vector<std::int16_t> levels; // hundredths of a dB, band after band, frame after frame
    std::vector<std::uint8_t> silent;
    SteadyTones tones;
    int toneStride, toneLag;          // in frames: from one tone window to the next, and from a window's last frame to its centre
    std::vector<std::uint8_t> tonal;  // per tone window, from the first that is full
};
