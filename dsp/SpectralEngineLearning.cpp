// Noise learning: per-bin statistics of the smoothed power over a pass, condensed at its end into
// the noise profile.
#include "dsp/SpectralEngine.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
// The lower heap keeps the smallest quarter of the values, so its top is the 25 % quantile.
int lowerHeapTarget (int total) { return juce::jmin (total - 1, total / 4) + 1; }
} // namespace

void SpectralEngine::reserveHistories (int entries)
{
    lowerHistory.allocate (kNumBins, entries / 4 + 8);
    upperHistory.allocate (kNumBins, entries - entries / 4 + 8);
}

void SpectralEngine::startLearning()
{
    std::fill (minPower.begin(), minPower.end(), 1.0e12f);
    for (auto* v : { &smoothedPower, &meanPower, &powerVariance, &maxPower, &learnPowerSum })
        std::fill (v->begin(), v->end(), 0.0f);

    lowerHistory.clear();
    upperHistory.clear();

    const auto planned = (int) std::ceil (sampleRate * kLearnSeconds / kHopSize) + 64;
    if (lowerHistory.capacity() + upperHistory.capacity() < planned + 16)
        reserveHistories (planned);

    // The heaps never grow on the audio thread: a pass held back by quiet input keeps the values of
    // as many frames as the reserve holds and ignores later ones.
    historyLimit = lowerHistory.capacity() + upperHistory.capacity() - 16;

    framesLearnt = 0;
    profileReady = false;
    learnProgress = 0.0f;
    publishProfile();

    const auto total = (int) (sampleRate * kLearnSeconds);
    learnTotal = total;
    learnRemaining = total;
    learning = true;
}

void SpectralEngine::cancelLearning() noexcept
{
    if (! learning.exchange (false))
        return;

    framesLearnt = 0;
    learnProgress = 0.0f;
    lowerHistory.clear();
    upperHistory.clear();
}

void SpectralEngine::accumulateLearning() noexcept
{
    const auto v = learnPowerCoef, w = statsCoef;
    const auto* spectrum = frameSpectrum.data();

    for (int k = 0; k < kNumBins; ++k)
    {
        const auto re = spectrum[2 * k], im = spectrum[2 * k + 1];
        const auto p = re * re + im * im;
        learnPowerSum[(size_t) k] += p;

        const auto s = v * smoothedPower[(size_t) k] + (1.0f - v) * p;
        smoothedPower[(size_t) k] = s;
        minPower[(size_t) k] = juce::jmin (minPower[(size_t) k], s);
        maxPower[(size_t) k] = juce::jmax (maxPower[(size_t) k], s);

        const auto d = p - meanPower[(size_t) k];
        meanPower[(size_t) k] += d * (1.0f - w);
        powerVariance[(size_t) k] = w * powerVariance[(size_t) k] + (1.0f - w) * d * d;

        pushHistory (k, s);
    }
}

void SpectralEngine::pushHistory (int bin, float smoothedPowerValue) noexcept
{
    auto& lower = lowerHistory; // max-heaps: the smallest quarter
    auto& upper = upperHistory; // min-heaps: the rest
    const auto total = lower.size (bin) + upper.size (bin) + 1;

    if (total > historyLimit)
        return;

    // The lower heap holds lowerHeapTarget (total - 1) values, and takes one more exactly when the
    // target grows; each case moves at most one value across, with one walk down a heap.
    const auto v = smoothedPowerValue;
    const auto grows = lowerHeapTarget (total) > lower.size (bin);
    const auto belongsLow = lower.empty (bin) || v <= lower.top (bin);

    if (grows)
    {
        if (belongsLow || upper.empty (bin) || v <= upper.top (bin))
        {
            lower.push (bin, v);
        }
        else
        {
            // The smallest of the rest moves down and v takes its place among the rest.
            const auto smallestAbove = upper.top (bin);
            upper.replaceTop (bin, v);
            lower.push (bin, smallestAbove);
        }
    }
    else if (belongsLow)
    {
        // v joins the lowest quarter and the largest of it moves up.
        const auto largestBelow = lower.top (bin);
        lower.replaceTop (bin, v);
        upper.push (bin, largestBelow);
    }
    else
    {
        upper.push (bin, v);
    }
}

float SpectralEngine::hearingFloor (int bin, float levelScale) const noexcept
{
    const auto f = (float) (bin * sampleRate / kFrameSize);
    const auto weight = f < 100.0f     ? 0.3f
                      : f < 300.0f     ? 0.3f + 0.7f * (f - 100.0f) / 200.0f
                      : f < 8000.0f    ? 1.0f
                      : f < 12000.0f   ? 1.0f - 0.7f * (f - 8000.0f) / 4000.0f
                                       : 0.3f;
    return weight * hearingThreshold[(size_t) bin] * levelScale;
}

void SpectralEngine::finishLearning() noexcept
{
    if (framesLearnt >= 1)
    {
        double stableRatioSum = 0.0;
        int stableBins = 0;

        for (int k = 0; k < kNumBins; ++k)
        {
            const auto mn = minPower[(size_t) k] < 1.0e11f ? minPower[(size_t) k] : 0.0f;
            const auto held = lowerHistory.size (k) + upperHistory.size (k);
            const auto base = held >= 16 ? lowerHistory.top (k) : mn;

            const auto mean = meanPower[(size_t) k];
            const auto stability = 1.0f / (1.0f + 3.0f * std::sqrt (juce::jmax (powerVariance[(size_t) k], 0.0f)) / (mean + 1.0e-10f));
            const auto peakiness = maxPower[(size_t) k] / (mn + 1.0e-12f);
            const auto pk = juce::jmin (1.0f, 15.0f / juce::jmax (1.0f, peakiness));
            const auto v = juce::jmin (stability, pk);

            profile[(size_t) k] = 2.0f * std::sqrt (base * juce::jmax (0.5f, v));

            if (v >= 0.8f && mn > 1.0e-12f && mean > 1.0e-12f)
            {
                stableRatioSum += (double) mean / (double) mn;
                ++stableBins;
            }
        }

        profileScale = stableBins < 8
                           ? 2.0f
                           : juce::jlimit (1.5f, 3.5f, (float) std::sqrt (juce::jmax (2.0 * stableRatioSum / stableBins, 0.25)));

        if (std::abs (0.5f * profileScale - 1.0f) > 1.0e-4f)
            for (auto& p : profile)
                p *= 0.5f * profileScale;

        // Full band reduces against the profile as measured, so low bins are reduced by the noise
        // really there; it is kept beside the designed one, so the mode can change at any time.
        std::copy (profile.begin(), profile.end(), measuredProfile.begin());
        hasMeasuredProfile = true;

        // The designed profile is lifted to at least the (level-scaled) threshold of hearing, so
        // bins nobody can hear get a floor; there is no upper cap: loud noise is kept as measured.
        const auto levelScale = juce::jlimit (0.125f, 4.0f, envelope / 0.250001f);
        for (int k = 0; k < kNumBins; ++k)
            profile[(size_t) k] = juce::jmax (profile[(size_t) k], hearingFloor (k, levelScale));

        for (int k = 0; k < kNumBins; ++k)
            learntNoisePower[(size_t) k] = learnPowerSum[(size_t) k] / (float) framesLearnt;
        hasLearntNoisePower = true;

        profileRate = sampleRate;
        profileReady = true;
        profileChanged();
    }

    publishProfile();
    framesLearnt = 0;
    std::fill (minPower.begin(), minPower.end(), 0.0f);
    lowerHistory.clear();
    upperHistory.clear();
}
