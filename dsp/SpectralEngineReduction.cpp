// Noise reduction: a log-spectral-amplitude gain with decision-directed a-priori SNR, a gain
// floor that rises with frequency and SNR, transient protection and two psychoacoustic reliefs.
// The per-bin passes are in ReductionPasses; here is what they are given.
#include "dsp/SpectralEngine.h"

#include "dsp/ReductionPasses.h"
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

void SpectralEngine::applyReductionGains (float amount, bool monitor, bool wholeBand) noexcept
{
    computeMaskingThreshold();

    reduction::Frame frame;
    frame.bins = kNumBins;
    frame.untouchedBins = wholeBand ? 0 : juce::jmin (bypassBins + 1, (int) kNumBins); // up to 50 Hz
    frame.magnitude = magnitude.data();
    frame.noise = activeProfile (wholeBand);
    frame.inversePower = noiseInversePower.data();
    frame.inverseNoise = noiseInverse.data();
    frame.hearingRelief = noiseHearingRelief.data();
    frame.hearing = hearingThreshold.data();
    frame.masking = maskThreshold.data();
    frame.floorCurve = gainFloorCurve.data();
    frame.lsaTable = spectral::lsaFactorTable();
    frame.slowSnr = smoothedSnr.data();
    frame.lastGain = prevGain.data();
    frame.lastMagnitude = prevMagnitude.data();
    frame.gamma = reductionGamma.data();
    frame.prior = reductionPriorGain.data();
    frame.lsaIndex = reductionLsaIndex.data();
    frame.lsaFraction = reductionLsaFraction.data();
    frame.lsa = reductionLsaGain.data();
    frame.floorWeight = reductionFloorWeight.data();
    frame.applied = reductionAppliedGain.data();
    frame.spectrum = frameSpectrum.data();
    frame.alpha = ddAlpha;
    frame.smoothing = snrSmoothCoef;

    frame.settings.protection = juce::jmin (0.25f, transient);
    frame.settings.amount = amount;
    frame.settings.envelope = 0.01f * envelope;
    frame.settings.reliefs = monitor ? 0.0f : 1.0f;
    frame.settings.passThrough = monitor && ! (noiseKnown() && amount > 1.0e-6f);

    if (referenceMaths)
    {
        reduction::runReferencePasses (frame);
        return;
    }

    // The reciprocals are made again, once, whenever the profile or the full-band choice changed,
    // and in every frame while the tracked noise stands in for the profile.
    if (tracking || reciprocalsTracked || reciprocalsVersion != profileVersion || reciprocalsWholeBand != wholeBand)
    {
        reduction::makeReciprocals (frame.noise, frame.hearing, noiseInversePower.data(), noiseInverse.data(),
                                    noiseHearingRelief.data(), kNumBins);
        reciprocalsVersion = profileVersion;
        reciprocalsWholeBand = wholeBand;
        reciprocalsTracked = tracking;
    }
    reduction::runPasses (frame, instructionSet);
}
