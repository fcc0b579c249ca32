#include "tools/render/learn/SteadyTones.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kLowestHz = 40.0, kHighestHz = 16000.0;
// A line stands at least 20 dB above the median of the bins around it: a tone does when it is
// less than about 12 dB under a white noise that fills the band at 48 kHz (8 dB at 8 kHz).
constexpr double kLineOverGround = 100.0;
// A line is the highest bin of the main lobe of the Hann window (two bins either side), and is
// set against the bins from 3 to 12 away on both sides. A bin of noise has an exponentially
// spread power; that it stands 100 times over the median of 20 others has a chance under 1e-9,
// so ten hours of noise hold about one such bin (fewer in stereo, whose powers are summed). With
// the harmonics of 50 Hz hum 8.5 bins apart (the bins are at most 5.9 Hz wide), eight of the 20
// can be in their lobes, and the median still lies in the noise between them.
constexpr int kGroundNear = 3, kGroundFar = 12;
// Lines more than 60 dB under the window's loudest bin are not looked for: that far under a noise
// that leaves part of the band empty (band-limited, upsampled) there is rounding residue only.
constexpr double kRange = 1.0e-6;
// Mains runs within 0.5 % of 50 or 60 Hz, and a tape or disc played off speed moves the hum on it
// by about 1 % more. Equal-tempered notes (A = 440 Hz) lie 2 % or more away from 50, 60, 100 and
// 120 Hz, so a held note is never the fundamental (or the second harmonic) of a hum.
constexpr double kMainsHz[] = { 50.0, 60.0 };
constexpr double kMainsTolerance = 0.015;
// A line's frequency is found to within 0.016 bin by parabolic interpolation on a Hann window, and
// a weak line in noise to within about a quarter of a bin; the fundamental taken from one line
// carries its error, a few hundredths of a bin, into every harmonic.
constexpr double kHarmonicSlackBins = 0.25, kFundamentalErrorBins = 0.02;
// Hum is picked up by an analogue chain, which adds hiss of its own: lines more than 40 dB over
// all the broadband noise of the window have next to nothing under them, and are a tone at the
// mains frequency (a test tone, a generated hum) rather than a noise.
constexpr double kHumOverNoise = 1.0e4;
// The bins either side of a line counted as its own (its main lobe, and the first side lobes).
constexpr int kLineHalfWidth = 4;
} // namespace

SteadyTones::SteadyTones (double sampleRate, int windowOrder, int numChannels)
    : binHz (sampleRate / (1 << windowOrder)), fft (std::make_unique<RealFft> (windowOrder)), history (numChannels, 1 << windowOrder)
{
    const auto n = fft->getSize();
    window.resize ((size_t) n);
    windowed.resize ((size_t) n);
    spectrum.resize ((size_t) (n + 2));
    power.resize ((size_t) (n / 2 + 1));
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), (size_t) n, juce::dsp::WindowingFunction<float>::hann, false);
    history.clear();

    lowestBin = juce::jmax (kGroundNear + 1, (int) std::ceil (kLowestHz / binHz));
    highestBin = juce::jmin (n / 2 - kGroundFar - 1, (int) std::floor (juce::jmin (kHighestHz, 0.45 * sampleRate) / binHz));
}

void SteadyTones::append (const juce::AudioBuffer<float>& source, int start, int count)
{
    const auto n = history.getNumSamples();
    for (int done = 0; done < count;)
    {
        const auto chunk = juce::jmin (count - done, n - writePosition);
        for (int ch = 0; ch < history.getNumChannels(); ++ch)
            history.copyFrom (ch, writePosition, source, ch, start + done, chunk);
        writePosition = (writePosition + chunk) % n;
        done += chunk;
    }
}

bool SteadyTones::holdsTone()
{
    // The window's oldest sample is where the next one will be written.
    const auto n = history.getNumSamples(), older = n - writePosition;
    std::fill (power.begin(), power.end(), 0.0);
    for (int ch = 0; ch < history.getNumChannels(); ++ch)
    {
        const auto* samples = history.getReadPointer (ch);
        for (int i = 0; i < older; ++i)
            windowed[(size_t) i] = samples[writePosition + i] * window[(size_t) i];
        for (int i = older; i < n; ++i)
            windowed[(size_t) i] = samples[i - older] * window[(size_t) i];
        fft->forward (windowed.data(), spectrum.data());
        for (size_t k = 0; k < power.size(); ++k)
            power[k] += (double) spectrum[2 * k] * spectrum[2 * k] + (double) spectrum[2 * k + 1] * spectrum[2 * k + 1];
    }

    findLines();
    if (lines.empty())
        return false;
    return ! allHum() || farAboveTheNoise();
}

void SteadyTones::findLines()
{
    lines.clear();
    if (highestBin < lowestBin)
        return;
    const auto top = *std::max_element (power.begin() + lowestBin, power.begin() + highestBin + 1);
    if (top <= 0.0)
        return;

    for (int k = lowestBin; k <= highestBin; ++k)
    {
        // The highest bin of its main lobe: so a side lobe of a strong line is never a line itself.
        const auto p = power[(size_t) k];
        if (p < kRange * top || ! (p > power[(size_t) k - 1] && p > power[(size_t) k - 2] && p >= power[(size_t) k + 1] && p >= power[(size_t) k + 2]))
            continue;

        // Set against the upper median of its surroundings: on a slope (brown noise, the skirt of
        // a band-limited noise) a peak is set against its higher side. The median is under p / 100
        // when more than half of the surroundings are; most bins of noise fail within ten.
        const auto limit = p / kLineOverGround;
        const auto count = kGroundFar - kGroundNear + 1 + juce::jmin (kGroundFar, k - 1) - kGroundNear + 1;
        const auto mostAbove = count - (count / 2 + 1); // more above, and the upper median is too
        int above = 0;
        for (int d = kGroundNear; d <= kGroundFar && above <= mostAbove; ++d)
        {
            if (k - d >= 1 && power[(size_t) (k - d)] > limit) // not the DC bin: it holds any offset
                ++above;
            if (power[(size_t) (k + d)] > limit)
                ++above;
        }
        if (above > mostAbove)
            continue;

        // The line's frequency: a parabola through the peak and its neighbours in dB.
        const auto left = std::log (power[(size_t) k - 1] + 1.0e-30), at = std::log (p), right = std::log (power[(size_t) k + 1] + 1.0e-30);
        const auto curvature = left - 2.0 * at + right;
        const auto offset = curvature < 0.0 ? juce::jlimit (-0.5, 0.5, 0.5 * (left - right) / curvature) : 0.0;
        lines.push_back ({ (k + offset) * binHz, k });
    }
}

// Whether every line is a harmonic of a hum whose fundamental (or second harmonic) is one of them.
bool SteadyTones::allHum() const
{
    for (const auto& anchor : lines)
        for (const auto mains : kMainsHz)
            for (const auto multiple : { 1, 2 })
            {
                if (std::abs (anchor.hz / (multiple * mains) - 1.0) > kMainsTolerance)
                    continue;
                const auto fundamental = anchor.hz / multiple;
                const auto onSeries = [&] (const Line& line)
                {
                    const auto harmonic = std::round (line.hz / fundamental);
                    const auto slack = binHz * (kHarmonicSlackBins + kFundamentalErrorBins * harmonic / multiple);
                    return harmonic >= 1.0 && std::abs (line.hz - harmonic * fundamental) <= slack;
                };
                if (std::all_of (lines.begin(), lines.end(), onSeries))
                    return true;
            }
    return false;
}

bool SteadyTones::farAboveTheNoise()
{
    inLine.assign ((size_t) (highestBin + 1), 0);
    for (const auto& line : lines)
        for (int k = juce::jmax (lowestBin, line.bin - kLineHalfWidth); k <= juce::jmin (highestBin, line.bin + kLineHalfWidth); ++k)
            inLine[(size_t) k] = 1;
    double linePower = 0.0, noisePower = 0.0;
    for (int k = lowestBin; k <= highestBin; ++k)
        (inLine[(size_t) k] != 0 ? linePower : noisePower) += power[(size_t) k];
    return linePower > kHumOverNoise * noisePower;
}
