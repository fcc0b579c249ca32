// Noise reduction: a log-spectral-amplitude gain with decision-directed a-priori SNR, a gain
// floor that rises with frequency and SNR, transient protection and two psychoacoustic reliefs.
#include "dsp/SpectralEngine.h"

#include "dsp/SpectralMath.h"

#include <cmath>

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

// Written as three passes so the per-bin arithmetic vectorises; only the E1 lookup, exp and log10
// stay scalar.
void SpectralEngine::applyReductionGains (float amount, bool monitor, bool wholeBand) noexcept
{
    const auto env = 0.01f * envelope;
    const auto protection = juce::jmin (0.25f, transient);
    const auto alpha = ddAlpha;
    const auto s = snrSmoothCoef;
    const auto reductionActive = profileReady.load() && amount > 1.0e-6f;
    const float* __restrict noise = activeProfile (wholeBand);
    const auto lastPassedBin = wholeBand ? -1 : bypassBins; // bins up to 50 Hz pass untouched unless full band
    const float* __restrict y = magnitude.data();
    const float* __restrict lastGain = prevGain.data();
    const float* __restrict lastMagnitude = prevMagnitude.data();
    float* __restrict gamma = reductionGamma.data();
    float* __restrict g0 = reductionPriorGain.data();
    float* __restrict lsa = reductionLsaGain.data();
    float* __restrict slowSnr = smoothedSnr.data();

    // 1. A-posteriori SNR, its slow average and the decision-directed a-priori SNR (a sudden onset,
    //    where gamma > 5 (E + 1), keeps the plain estimate).
    for (int k = 0; k < kNumBins; ++k)
    {
        const auto u = noise[k] * noise[k] + 1.0e-12f;
        const auto g = y[k] * y[k] / u;
        gamma[k] = g;
        slowSnr[k] = (1.0f - s) * g + s * slowSnr[k];

        const auto previous = lastGain[k] * lastMagnitude[k];
        const auto e = previous * previous * alpha / u;
        const auto plain = juce::jmax (g - 1.0f, 0.0f);
        const auto blended = (1.0f - alpha) * plain + e; // computed unconditionally: the select vectorises
        const auto xi = g > 5.0f * (e + 1.0f) ? plain : blended;
        g0[k] = xi / (xi + 1.0f);
    }

    // 2. Log-spectral-amplitude gain.
    for (int k = 0; k < kNumBins; ++k)
        lsa[k] = g0[k] * std::exp (0.5f * spectral::exponentialIntegral (g0[k] * gamma[k]));

    // 3. Floor (rising with the slow SNR between 0 and 10 dB), low bins, transient protection,
    //    reliefs, amount blend.
    auto* spectrum = frameSpectrum.data();
    for (int k = 0; k < kNumBins; ++k)
    {
        const auto snr = slowSnr[k];
        const auto c = snr <= 1.0f ? 0.0f : snr >= 10.0f ? 1.0f : std::log10 (snr);
        const auto floor = (gainFloorCurve[(size_t) k] - 0.05f) * c + 0.05f;
        auto g = lsa[k] < floor ? floor : juce::jmin (1.0f, lsa[k]);

        if (k <= lastPassedBin)
            g = 1.0f;

        auto j = g * (1.0f - protection) + protection;

        if (! monitor && env > noise[k])
        {
            j += (1.0f - j) * juce::jlimit (0.0f, 1.0f, (hearingThreshold[(size_t) k] / (noise[k] + 1.0e-10f) - 2.0f) * 0.25f);

            if (snr >= 3.0f)
                j += (1.0f - j) * juce::jlimit (0.0f, 1.0f, (maskThreshold[(size_t) k] / (noise[k] + 1.0e-10f) - 4.0f) * 0.1f);
        }

        const auto applied = (monitor && ! reductionActive) ? 1.0f : 1.0f - (1.0f - j) * amount;
        spectrum[2 * k] *= applied;
        spectrum[2 * k + 1] *= applied;

        prevGain[(size_t) k] = j;
        prevMagnitude[(size_t) k] = y[k];
    }
}
