// Noise reduction: a log-spectral-amplitude gain with decision-directed a-priori SNR, a gain
// floor that rises with frequency and SNR, transient protection and two psychoacoustic reliefs.
#include "dsp/SpectralEngine.h"

#include "dsp/SpectralMath.h"

#include <algorithm>
#include <cmath>

namespace
{
// The passes of the reduction gain, each a loop of branch-free per-bin arithmetic over arrays that
// never overlap (restrict parameters: the compiler vectorises them only when told so).

// A-posteriori SNR, its slow average and the decision-directed a-priori SNR as the Wiener gain
// xi / (1 + xi); a sudden onset, where gamma > 5 (E + 1), keeps the plain estimate.
void priorGains (const float* __restrict noise, const float* __restrict y, const float* __restrict lastGain,
                 const float* __restrict lastMagnitude, float* __restrict gamma, float* __restrict slowSnr,
                 float* __restrict g0, float alpha, float smoothing, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const auto u = noise[k] * noise[k] + 1.0e-12f;
        const auto g = y[k] * y[k] / u;
        gamma[k] = g;
        slowSnr[k] = (1.0f - smoothing) * g + smoothing * slowSnr[k];

        const auto previous = lastGain[k] * lastMagnitude[k];
        const auto e = previous * previous * alpha / u;
        const auto excess = g - 1.0f;
        const auto plain = excess < 0.0f ? 0.0f : excess;
        const auto blended = (1.0f - alpha) * plain + e;
        const auto xi = g > 5.0f * (e + 1.0f) ? plain : blended;
        g0[k] = xi / (xi + 1.0f);
    }
}

// The log-spectral-amplitude gain g0 exp(E1(g0 gamma) / 2).
void lsaGains (const float* __restrict table, const float* __restrict g0, const float* __restrict gamma,
               float* __restrict lsa, int n) noexcept
{
    for (int k = 0; k < n; ++k)
        lsa[k] = g0[k] * spectral::lsaFactor (table, g0[k] * gamma[k]);
}

void referenceLsaGains (const float* g0, const float* gamma, float* lsa, int n) noexcept
{
    for (int k = 0; k < n; ++k)
        lsa[k] = g0[k] * spectral::referenceLsaFactor (g0[k] * gamma[k]);
}

// How far the floor has risen with the slow SNR: 0 up to 1 (0 dB), log10 of it up to 10, then 1.
void floorWeights (const float* __restrict slowSnr, float* __restrict weight, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const auto snr = slowSnr[k];
        const auto inRange = snr < 1.0f ? 1.0f : snr > 10.0f ? 10.0f : snr;
        const auto log10Snr = spectral::log10Series (inRange);
        weight[k] = snr <= 1.0f ? 0.0f : snr >= 10.0f ? 1.0f : log10Snr;
    }
}

void referenceFloorWeights (const float* slowSnr, float* weight, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const auto snr = slowSnr[k];
        weight[k] = snr <= 1.0f ? 0.0f : snr >= 10.0f ? 1.0f : std::log10 (snr);
    }
}

float unitClamp (float x) noexcept { return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x; }

// The LSA gain held above the floor (which rises with the frequency and the slow SNR) and capped at 1.
void flooredGains (const float* __restrict lsa, const float* __restrict floorWeight, const float* __restrict floorCurve,
                   float* __restrict gain, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const auto floor = (floorCurve[k] - 0.05f) * floorWeight[k] + 0.05f;
        const auto capped = lsa[k] < 1.0f ? lsa[k] : 1.0f;
        gain[k] = lsa[k] < floor ? floor : capped;
    }
}

struct GainSettings
{
    float protection; // transient protection, 0..0.25
    float amount;     // how much of the reduction is applied
    float envelope;   // the input envelope, scaled to compare with the profile
    float reliefs;    // 1, or 0 while monitoring
    bool passThrough; // monitoring with nothing to reduce
};

// Transient protection, the two psychoacoustic reliefs and the amount blend. A relief applies
// where the input is above the noise (the masking relief only from an SNR of 3): its weight is
// 1 there and 0 elsewhere, and a relief of 0 leaves j exactly as it is, so every bin computes
// both and no bin branches. Writes the applied gain, and keeps j and the magnitude for the next
// frame.
void relievedGains (const float* __restrict gain, const float* __restrict slowSnr, const float* __restrict noise,
                    const float* __restrict hearing, const float* __restrict masking, const float* __restrict y,
                    float* __restrict applied, float* __restrict lastGain, float* __restrict lastMagnitude,
                    const GainSettings& settings, int n) noexcept
{
    const auto protection = settings.protection;
    const auto amount = settings.amount;
    const auto env = settings.envelope;
    const auto reliefs = settings.reliefs;
    const auto blend = settings.passThrough ? 0.0f : amount;
    const auto keep = settings.passThrough ? 1.0f : 0.0f;

    for (int k = 0; k < n; ++k)
    {
        auto j = gain[k] * (1.0f - protection) + protection;

        const auto above = (env > noise[k] ? 1.0f : 0.0f) * reliefs;
        const auto loudEnough = slowSnr[k] >= 3.0f ? 1.0f : 0.0f;
        const auto hearingRelief = unitClamp ((hearing[k] / (noise[k] + 1.0e-10f) - 2.0f) * 0.25f);
        const auto maskingRelief = unitClamp ((masking[k] / (noise[k] + 1.0e-10f) - 4.0f) * 0.1f);
        j += (1.0f - j) * (hearingRelief * above);
        j += (1.0f - j) * (maskingRelief * (above * loudEnough));

        applied[k] = keep + (1.0f - keep) * (1.0f - (1.0f - j) * blend);
        lastGain[k] = j;
        lastMagnitude[k] = y[k];
    }
}

// The gains onto the spectrum's interleaved pairs.
void applyGains (const float* __restrict gain, float* __restrict spectrum, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        spectrum[2 * k] *= gain[k];
        spectrum[2 * k + 1] *= gain[k];
    }
}
} // namespace

void SpectralEngine::computeMaskingThreshold() noexcept
{
    std::array<float, kNumBarkBands> energy {};
    for (int b = 0; b < kNumBarkBands; ++b)
        for (int m = barkLo[(size_t) b]; m <= barkHi[(size_t) b]; ++m)
            energy[(size_t) b] += magnitude[(size_t) m] * magnitude[(size_t) m];

    std::fill (maskThreshold.begin(), maskThreshold.end(), 0.0f);

    for (int j = 0; j < kNumBarkBands; ++j)
    {
        const auto& row = spreadingMatrix[(size_t) j];
        float spread = 0.0f;
        for (int i = 0; i < kNumBarkBands; ++i)
            spread += energy[(size_t) i] * row[(size_t) i];

        const auto threshold = std::sqrt (juce::jmax (spread, 0.0f) + 1.0e-20f);
        for (int m = barkLo[(size_t) j]; m <= barkHi[(size_t) j]; ++m)
            maskThreshold[(size_t) m] = threshold;
    }
}

// The LSA factor and the floor's log10 come from spectral::lsaFactor and spectral::log10Series,
// not from libm, unless the plain maths is asked for.
void SpectralEngine::applyReductionGains (float amount, bool monitor, bool wholeBand) noexcept
{
    const auto* noise = activeProfile (wholeBand);
    auto* gamma = reductionGamma.data();
    auto* g0 = reductionPriorGain.data();
    auto* lsa = reductionLsaGain.data();
    auto* floorWeight = reductionFloorWeight.data();
    auto* applied = reductionAppliedGain.data();

    priorGains (noise, magnitude.data(), prevGain.data(), prevMagnitude.data(), gamma, smoothedSnr.data(), g0, ddAlpha,
                snrSmoothCoef, kNumBins);

    if (referenceMaths)
    {
        referenceLsaGains (g0, gamma, lsa, kNumBins);
        referenceFloorWeights (smoothedSnr.data(), floorWeight, kNumBins);
    }
    else
    {
        lsaGains (spectral::lsaFactorTable(), g0, gamma, lsa, kNumBins);
        floorWeights (smoothedSnr.data(), floorWeight, kNumBins);
    }

    // The floored gain goes where the a-priori gain was (used up by now); bins up to 50 Hz pass
    // untouched unless full band.
    flooredGains (lsa, floorWeight, gainFloorCurve.data(), g0, kNumBins);
    if (! wholeBand)
        std::fill_n (g0, juce::jmin (bypassBins + 1, (int) kNumBins), 1.0f);

    GainSettings settings;
    settings.protection = juce::jmin (0.25f, transient);
    settings.amount = amount;
    settings.envelope = 0.01f * envelope;
    settings.reliefs = monitor ? 0.0f : 1.0f;
    settings.passThrough = monitor && ! (profileReady.load() && amount > 1.0e-6f);

    relievedGains (g0, smoothedSnr.data(), noise, hearingThreshold.data(), maskThreshold.data(), magnitude.data(), applied,
                   prevGain.data(), prevMagnitude.data(), settings, kNumBins);
    applyGains (applied, frameSpectrum.data(), kNumBins);
}
