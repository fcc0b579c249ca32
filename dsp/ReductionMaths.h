#pragma once

#include <juce_core/juce_core.h>

// The per-bin formulas of the noise reduction's gain, shared by the plain passes and the
// vectorised ones, so both compute each bin alike. Branch-free: selects, not jumps.
namespace reduction
{
// The decision-directed a-priori SNR as the Wiener gain xi / (1 + xi), from the a-posteriori SNR
// g and the last frame's estimate e; a sudden onset, where g > 5 (e + 1), keeps the plain estimate.
forcedinline float priorGain (float g, float e, float alpha) noexcept
{
    const auto excess = g - 1.0f;
    const auto plain = excess < 0.0f ? 0.0f : excess;
    const auto blended = (1.0f - alpha) * plain + e;
    const auto xi = g > 5.0f * (e + 1.0f) ? plain : blended;
    return xi / (xi + 1.0f);
}

forcedinline float unitClamp (float x) noexcept { return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x; }

// How much a bin is let through for lying under the threshold of hearing: fully from 6 dB.
forcedinline float hearingRelief (float hearing, float noise) noexcept
{
    return unitClamp ((hearing / (noise + 1.0e-10f) - 2.0f) * 0.25f);
}

// The LSA gain held above the floor (which rises with the frequency and the slow SNR) and capped at 1.
forcedinline float flooredGain (float lsa, float floorWeight, float floorCurve) noexcept
{
    const auto floor = (floorCurve - 0.05f) * floorWeight + 0.05f;
    const auto capped = lsa < 1.0f ? lsa : 1.0f;
    return lsa < floor ? floor : capped;
}

struct GainSettings
{
    float protection = 0.0f; // transient protection, 0..0.25
    float amount = 0.0f;     // how much of the reduction is applied
    float envelope = 0.0f;   // the input envelope, scaled to compare with the profile
    float reliefs = 1.0f;    // 1, or 0 while monitoring
    bool passThrough = false; // monitoring with nothing to reduce
};

struct ReliefInputs
{
    float gain, slowSnr, noise, hearingRelief, maskingRelief;
};

struct Relieved
{
    float applied, kept;
};

// Transient protection, the two psychoacoustic reliefs and the amount blend. A relief applies
// where the input is above the noise (the masking relief only from an SNR of 3): its weight is
// 1 there and 0 elsewhere, and a relief of 0 leaves j exactly as it is, so no bin branches.
// Gives the applied gain and j, which the next frame's a-priori SNR starts from.
forcedinline Relieved relieve (const ReliefInputs& in, const GainSettings& settings) noexcept
{
    const auto blend = settings.passThrough ? 0.0f : settings.amount;
    const auto keep = settings.passThrough ? 1.0f : 0.0f;

    auto j = in.gain * (1.0f - settings.protection) + settings.protection;
    const auto above = (settings.envelope > in.noise ? 1.0f : 0.0f) * settings.reliefs;
    const auto loudEnough = in.slowSnr >= 3.0f ? 1.0f : 0.0f;
    j += (1.0f - j) * (in.hearingRelief * above);
    j += (1.0f - j) * (in.maskingRelief * (above * loudEnough));

    return { keep + (1.0f - keep) * (1.0f - (1.0f - j) * blend), j };
}
} // namespace reduction
