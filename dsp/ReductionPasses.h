#pragma once

#include "dsp/ReductionMaths.h"

#include <cstdint>

// The noise reduction's gain for one frame, in two forms.
//
// runPasses: loops of per-bin arithmetic the compiler vectorises, dividing by the profile only
// once per profile (its reciprocals come in ready) and taking the LSA factor and the floor's log10
// from spectral::lsaFactor and spectral::log10Polynomial. They are compiled twice, for the
// baseline instruction set and (on x86-64 Linux) for AVX2, chosen at run time where the processor
// has it. The two give the same bits: every bin is computed on its own, in the same order of
// operations, with no contraction into fused multiply-adds.
//
// runReferencePasses: the plain maths the first is held to, dividing in every frame, E1 from its
// table then exp, libm's log10. It reads the profile and the hearing threshold, not the
// reciprocals.
namespace reduction
{
enum class InstructionSet
{
    baseline,
    avx2
};

bool isAvailable (InstructionSet set) noexcept;
InstructionSet widestAvailable() noexcept;

// Everything one frame's passes read and write; arrays hold `bins` values, never overlap, and
// `spectrum` holds the interleaved pairs. The profile comes in reciprocal form, made once per
// profile: inversePower = 1 / (noise^2 + 1e-12), inverseNoise = 1 / (noise + 1e-10).
struct Frame
{
    int bins = 0;
    int untouchedBins = 0; // the lowest bins keep a gain of 1 (all but full band)

    // In: this frame, the profile and fixed curves.
    const float* magnitude = nullptr;
    const float* noise = nullptr;
    const float* inversePower = nullptr;
    const float* inverseNoise = nullptr;
    const float* hearingRelief = nullptr; // reduction::hearingRelief of the profile
    const float* hearing = nullptr;       // the threshold of hearing (the plain maths only)
    const float* masking = nullptr;
    const float* floorCurve = nullptr;
    const float* lsaTable = nullptr; // spectral::lsaFactorTable()

    // Carried from frame to frame.
    float* slowSnr = nullptr;
    float* lastGain = nullptr;
    float* lastMagnitude = nullptr;

    // Scratch, and the gains out.
    float* gamma = nullptr;
    float* prior = nullptr;
    std::int32_t* lsaIndex = nullptr;
    float* lsaFraction = nullptr;
    float* lsa = nullptr;
    float* floorWeight = nullptr;
    float* applied = nullptr;

    float* spectrum = nullptr; // scaled in place by the applied gains

    float alpha = 0.98f;      // decision-directed weight
    float smoothing = 0.995f; // the slow SNR's smoothing
    GainSettings settings;
};

void runPasses (const Frame& frame, InstructionSet set) noexcept;
void runReferencePasses (const Frame& frame) noexcept;

// The profile's reciprocals for runPasses, for `bins` bins.
void makeReciprocals (const float* noise, const float* hearing, float* inversePower, float* inverseNoise,
                      float* hearingRelief, int bins) noexcept;
} // namespace reduction
