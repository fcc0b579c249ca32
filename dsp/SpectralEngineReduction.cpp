// Noise reduction: a log-spectral-amplitude gain with decision-directed a-priori SNR, a gain
// floor that rises with frequency and SNR, transient protection and two psychoacoustic reliefs.
#include "dsp/SpectralEngine.h"

#include "dsp/SpectralMath.h"

#include <cmath>

namespace
{
constexpr int kNumBins = SpectralEngine::kNumBins;
constexpr int kNumBarkBands = SpectralEngine::kNumBarkBands;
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
        float spread = 0.0f;
        for (int i = 0; i < kNumBarkBands; ++i)
            spread += energy[(size_t) i] * spectral::spreading (j - i);

        const auto threshold = std::sqrt (juce::jmax (spread, 0.0f) + 1.0e-20f);
        for (int m = barkLo[(size_t) j]; m <= barkHi[(size_t) j]; ++m)
            maskThreshold[(size_t) m] = threshold;
    }
}

void SpectralEngine::applyReductionGains (float amount, bool monitor) noexcept
{
    const auto env = 0.01f * envelope;
    const auto protection = juce::jmin (0.25f, transient);
    const auto alpha = ddAlpha;
    const auto s = snrSmoothCoef;
    const auto reductionActive = profileReady.load() && amount > 1.0e-6f;
    auto* spectrum = frameSpectrum.data();

    for (int k = 0; k < kNumBins; ++k)
    {
        const auto noise = profile[(size_t) k];
        const auto y = magnitude[(size_t) k];

        const auto u = noise * noise + 1.0e-12f;
        const auto gamma = y * y / u;

        const auto slowSnr = (1.0f - s) * gamma + s * smoothedSnr[(size_t) k];
        smoothedSnr[(size_t) k] = slowSnr;

        // Decision-directed a-priori SNR, except at a sudden onset.
        const auto previous = prevGain[(size_t) k] * prevMagnitude[(size_t) k];
        const auto e = previous * previous * alpha / u;
        auto xi = juce::jmax (gamma - 1.0f, 0.0f);
        if (! (gamma > 5.0f * (e + 1.0f)))
            xi = (1.0f - alpha) * xi + e;

        const auto g0 = xi / (xi + 1.0f);
        const auto lsaGain = g0 * std::exp (0.5f * spectral::exponentialIntegral (g0 * gamma));

        const auto c = juce::jlimit (0.0f, 1.0f, std::log10 (juce::jmax (slowSnr, 1.0f)));
        const auto floor = (gainFloorCurve[(size_t) k] - 0.05f) * c + 0.05f;
        auto g = lsaGain < floor ? floor : juce::jmin (1.0f, lsaGain);

        if (k <= bypassBins)
            g = 1.0f;

        auto j = g * (1.0f - protection) + protection;

        if (! monitor && env > noise)
        {
            j += (1.0f - j) * juce::jlimit (0.0f, 1.0f, (hearingThreshold[(size_t) k] / (noise + 1.0e-10f) - 2.0f) * 0.25f);

            if (slowSnr >= 3.0f)
                j += (1.0f - j) * juce::jlimit (0.0f, 1.0f, (maskThreshold[(size_t) k] / (noise + 1.0e-10f) - 4.0f) * 0.1f);
        }

        const auto applied = (monitor && ! reductionActive) ? 1.0f : 1.0f - (1.0f - j) * amount;
        spectrum[2 * k] *= applied;
        spectrum[2 * k + 1] *= applied;

        prevGain[(size_t) k] = j;
        prevMagnitude[(size_t) k] = y;
    }
}
