/*
 * Runs Hann-windowed FFTs over half-overlapping 8192-sample frames in the constructor and keeps
 * their averaged power per bin. levelDb and toneDb then only read the stored bins and sample rate,
 * so the object does not change after construction. levelDb averages the bins inside a frequency
 * range, leaving out bins near given tones. toneDb takes the strongest bin near one frequency.
 */
#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

// Averaged power spectrum of a signal stretch (Hann-windowed 8192-point frames, half overlap),
// for measuring levels in frequency ranges.
class PowerSpectrum
{
public:
    static constexpr int kOrder = 13;
    // Bin k sits at k * rate / 8192 Hz, which is about 5.86 Hz per bin at 48 kHz.
    static constexpr int kSize = 1 << kOrder;

    PowerSpectrum (const float* samples, int numSamples, double sampleRate) : rate (sampleRate), power (kSize / 2 + 1, 0.0)
    {
        juce::dsp::FFT fft (kOrder);
        juce::dsp::WindowingFunction<float> window (kSize, juce::dsp::WindowingFunction<float>::hann, false);
        // The frequency-only transform works in a buffer twice the FFT size. The upper half is
        // cleared again before each frame.
        std::vector<float> frame (2 * kSize);
        int frames = 0;

        // Only whole frames are used. A signal shorter than 8192 samples leaves every bin at zero.
        for (int start = 0; start + kSize <= numSamples; start += kSize / 2, ++frames)
        {
            std::fill (frame.begin(), frame.end(), 0.0f);
            std::copy (samples + start, samples + start + kSize, frame.begin());
            window.multiplyWithWindowingTable (frame.data(), kSize);
            // This returns magnitudes for the non-negative bins, and the loop below squares them
            // into power.
            fft.performFrequencyOnlyForwardTransform (frame.data(), true);
            for (size_t k = 0; k < power.size(); ++k)
                power[k] += (double) frame[k] * frame[k];
        }

        for (auto& p : power)
            p /= juce::jmax (1, frames);
    }

    // Mean power over [lowHz, highHz], in dB, skipping bins within `guardHz` of any listed tone.
    double levelDb (double lowHz, double highHz, const std::vector<double>& tonesToSkip = {}, double guardHz = 60.0) const
    {
        double sum = 0.0;
        int count = 0;
        for (size_t k = 0; k < power.size(); ++k)
        {
            const auto f = (double) k * rate / kSize;
            if (f < lowHz || f > highHz)
                continue;
            bool nearTone = false;
            for (auto t : tonesToSkip)
                nearTone |= std::abs (f - t) < guardHz;
            if (nearTone)
                continue;
            sum += power[k];
            ++count;
        }
        // The tiny offset turns a silent input or an empty range into a very low but finite dB
        // value instead of minus infinity.
        return 10.0 * std::log10 (sum / juce::jmax (1, count) + 1.0e-30);
    }

    // Peak power near a frequency, in dB.
    double toneDb (double frequency) const
    {
        // The search looks from the rounded centre bin out to three bins each side, about ±17.6 Hz
        // at 48 kHz. This catches a peak that falls between bins or is spread by the window.
        const auto centre = (int) std::lround (frequency * kSize / rate);
        double peak = 0.0;
        for (int k = juce::jmax (0, centre - 3); k <= centre + 3 && k < (int) power.size(); ++k)
            peak = juce::jmax (peak, power[(size_t) k]);
        return 10.0 * std::log10 (peak + 1.0e-30);
    }

private:
    double rate;
    std::vector<double> power;
};
