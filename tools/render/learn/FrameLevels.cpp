#include "tools/render/learn/FrameLevels.h"

#include <cmath>

namespace
{
constexpr double kFrameSeconds = 0.04;
constexpr double kLowestHz = 40.0, kHighestHz = 16000.0;
constexpr double kBandsPerOctave = 3.0;
constexpr int kMinBinsPerBand = 4;
constexpr double kSilentMeanSquare = 1.0e-9; // -90 dBFS
// A tone window is four frames long: its bins are a quarter as wide.
constexpr int kToneWindowFramesLog2 = 2;

int frameOrder (double sampleRate)
{
    int order = 8;
    while ((1 << order) < (int) std::ceil (sampleRate * kFrameSeconds) && order < 16)
        ++order;
    return order;
}
} // namespace

FrameLevels::FrameLevels (double sampleRate, int numChannels)
    : rate (sampleRate), frameSize (1 << frameOrder (sampleRate)), fft (frameOrder (sampleRate)),
      window ((size_t) frameSize), transform ((size_t) (2 * frameSize)), pending (numChannels, frameSize),
      tones (sampleRate, frameOrder (sampleRate) + kToneWindowFramesLog2, numChannels)
{
    // In frames (a hop apart): tone windows follow each other by half their length, and the centre
    // of one lies half its length less half a frame before the end of the frame that completes it.
    toneStride = tones.windowLength() / 2 / hop();
    toneLag = (tones.windowLength() - frameSize) / 2 / hop();
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), (size_t) frameSize,
                                                              juce::dsp::WindowingFunction<float>::hann, false);

    const auto binHz = rate / frameSize;
    const auto lastBin = juce::jmin (frameSize / 2 - 1, (int) std::floor (juce::jmin (kHighestHz, 0.45 * rate) / binHz));
    const auto ratio = std::pow (2.0, 1.0 / kBandsPerOctave);
    bandStarts.push_back (juce::jmax (1, (int) std::floor (kLowestHz / binHz)));
    for (auto edgeHz = kLowestHz; bandStarts.back() <= lastBin;)
    {
        edgeHz *= ratio;
        const auto end = juce::jmin (lastBin + 1, juce::jmax (bandStarts.back() + kMinBinsPerBand, (int) std::ceil (edgeHz / binHz)));
        edgeHz = juce::jmax (edgeHz, end * binHz);
        bandStarts.push_back (end);
    }
    // A last band too narrow to be steady joins the one before it.
    if (bandStarts.size() > 2 && bandStarts[bandStarts.size() - 1] - bandStarts[bandStarts.size() - 2] < kMinBinsPerBand)
        bandStarts.erase (bandStarts.end() - 2);
    binPower.resize ((size_t) (frameSize / 2 + 1));
}

void FrameLevels::add (const juce::AudioBuffer<float>& piece, int count)
{
    for (int done = 0; done < count;)
    {
        const auto n = juce::jmin (count - done, frameSize - filled);
        for (int ch = 0; ch < pending.getNumChannels(); ++ch)
            pending.copyFrom (ch, filled, piece, ch, done, n);
        filled += n;
        done += n;
        if (filled == frameSize)
        {
            analyseFrame();
            for (int ch = 0; ch < pending.getNumChannels(); ++ch)
            {
                auto* data = pending.getWritePointer (ch);
                std::copy (data + hop(), data + frameSize, data);
            }
            filled = frameSize - hop();
        }
    }
}

void FrameLevels::analyseFrame()
{
    std::fill (binPower.begin(), binPower.end(), 0.0);
    double firstHalf = 0.0, secondHalf = 0.0; // mean squares of the loudest channel
    for (int ch = 0; ch < pending.getNumChannels(); ++ch)
    {
        const auto* samples = pending.getReadPointer (ch);
        double sums[2] = {};
        for (int i = 0; i < frameSize; ++i)
        {
            sums[i < hop() ? 0 : 1] += (double) samples[i] * samples[i];
            transform[(size_t) i] = samples[i] * window[(size_t) i];
        }
        firstHalf = juce::jmax (firstHalf, sums[0] / hop());
        secondHalf = juce::jmax (secondHalf, sums[1] / hop());
        fft.performRealOnlyForwardTransform (transform.data(), true);
        for (size_t k = 0; k < binPower.size(); ++k)
            binPower[k] += (double) transform[2 * k] * transform[2 * k] + (double) transform[2 * k + 1] * transform[2 * k + 1];
    }

    // The first frame brings a whole frame of samples to the tone window, every later one a hop.
    const auto frame = (int) silent.size();
    const auto fresh = frame == 0 ? frameSize : hop();
    tones.append (pending, frameSize - fresh, fresh);
    const auto firstFull = 2 * toneLag; // the first frame to complete a tone window
    if (frame >= firstFull && (frame - firstFull) % toneStride == 0)
        tonal.push_back (tones.holdsTone() ? 1 : 0);

    silent.push_back (juce::jmin (firstHalf, secondHalf) < kSilentMeanSquare ? 1 : 0);
    for (int b = 0; b < numBands(); ++b)
    {
        double power = 0.0;
        for (int k = bandStarts[(size_t) b]; k < bandStarts[(size_t) b + 1]; ++k)
            power += binPower[(size_t) k];
        const auto db = juce::jlimit (-300.0, 300.0, 10.0 * std::log10 (power + 1.0e-30));
        levels.push_back ((std::int16_t) std::lround (100.0 * db));
    }
}
