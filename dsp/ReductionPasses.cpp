#include "dsp/ReductionPasses.h"

#include "dsp/SpectralMath.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) && defined(__linux__) && (defined(__GNUC__) || defined(__clang__))
 // Not on Windows: there GCC cannot align the stack for spilled 32-byte registers.
 #define ZD9_AVX2_PASSES 1
#else
 #define ZD9_AVX2_PASSES 0
#endif

namespace reduction
{
namespace
{
// Each pass is a loop over arrays that never overlap (restrict parameters: the compiler
// vectorises them only when told so), forced inline into the per-instruction-set entry points
// below, which is where it is compiled for each set.

// A-posteriori SNR, its slow average and the a-priori gain; two divisions fewer than the plain
// form, the noise power coming in as its reciprocal.
forcedinline void priorGains (const float* __restrict inversePower, const float* __restrict y,
                              const float* __restrict lastGain, const float* __restrict lastMagnitude,
                              float* __restrict gamma, float* __restrict slowSnr, float* __restrict prior, float alpha,
                              float smoothing, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const auto g = y[k] * y[k] * inversePower[k];
        gamma[k] = g;
        slowSnr[k] = (1.0f - smoothing) * g + smoothing * slowSnr[k];

        const auto previous = lastGain[k] * lastMagnitude[k];
        prior[k] = priorGain (g, previous * previous * alpha * inversePower[k], alpha);
    }
}

// The log-spectral-amplitude gain g0 exp(E1(g0 gamma) / 2): where each v falls in the factor's
// table in one vectorised pass, then the table read (a gather, or scalar loads without one).
forcedinline void lsaSteps (const float* __restrict prior, const float* __restrict gamma, std::int32_t* __restrict index,
                            float* __restrict fraction, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const auto step = spectral::lsaStep (prior[k] * gamma[k]);
        index[k] = step.index;
        fraction[k] = step.fraction;
    }
}

forcedinline void lsaGains (const float* __restrict table, const float* __restrict prior,
                            const std::int32_t* __restrict index, const float* __restrict fraction,
                            float* __restrict lsa, int n) noexcept
{
    // spectral::lsaFactorAt's interpolation, written out: through its struct argument the
    // vectoriser gives the loop up.
    for (int k = 0; k < n; ++k)
    {
        const auto lo = table[index[k]];
        const auto hi = table[index[k] + 1];
        lsa[k] = prior[k] * (lo + (hi - lo) * fraction[k]);
    }
}

// How far the floor has risen with the slow SNR: 0 up to 1 (0 dB), log10 of it up to 10, then 1.
// Clamped into 1..10 first (a NaN takes 1), so the ends need no selects of their own: the
// polynomial is exactly 0 at 1 and just over 1 at 10.
forcedinline void floorWeights (const float* __restrict slowSnr, float* __restrict weight, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const auto low = slowSnr[k] > 1.0f ? slowSnr[k] : 1.0f;
        const auto w = spectral::log10Polynomial (low < 10.0f ? low : 10.0f);
        weight[k] = w < 1.0f ? w : 1.0f;
    }
}

forcedinline void flooredGains (const float* __restrict lsa, const float* __restrict floorWeight,
                                const float* __restrict floorCurve, float* __restrict gain, int n) noexcept
{
    for (int k = 0; k < n; ++k)
        gain[k] = flooredGain (lsa[k], floorWeight[k], floorCurve[k]);
}

// The hearing relief comes in ready (it depends on the profile alone); the masking relief takes
// the profile's reciprocal.
forcedinline void relievedGains (const float* __restrict gain, const float* __restrict slowSnr,
                                 const float* __restrict noise, const float* __restrict hearing,
                                 const float* __restrict inverseNoise, const float* __restrict masking,
                                 const float* __restrict y, float* __restrict applied, float* __restrict lastGain,
                                 float* __restrict lastMagnitude, GainSettings settings, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const auto maskingRelief = unitClamp ((masking[k] * inverseNoise[k] - 4.0f) * 0.1f);
        const auto out = relieve ({ gain[k], slowSnr[k], noise[k], hearing[k], maskingRelief }, settings);
        applied[k] = out.applied;
        lastGain[k] = out.kept;
        lastMagnitude[k] = y[k];
    }
}

forcedinline void applyGains (const float* __restrict gain, float* __restrict spectrum, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        spectrum[2 * k] *= gain[k];
        spectrum[2 * k + 1] *= gain[k];
    }
}

forcedinline void allPasses (const Frame& f) noexcept
{
    const auto n = f.bins;
    priorGains (f.inversePower, f.magnitude, f.lastGain, f.lastMagnitude, f.gamma, f.slowSnr, f.prior, f.alpha, f.smoothing, n);
    lsaSteps (f.prior, f.gamma, f.lsaIndex, f.lsaFraction, n);
    lsaGains (f.lsaTable, f.prior, f.lsaIndex, f.lsaFraction, f.lsa, n);
    floorWeights (f.slowSnr, f.floorWeight, n);

    // The floored gain goes where the a-priori gain was (used up by now).
    flooredGains (f.lsa, f.floorWeight, f.floorCurve, f.prior, n);
    for (int k = 0; k < f.untouchedBins && k < n; ++k)
        f.prior[k] = 1.0f;

    relievedGains (f.prior, f.slowSnr, f.noise, f.hearingRelief, f.inverseNoise, f.masking, f.magnitude, f.applied,
                   f.lastGain, f.lastMagnitude, f.settings, n);
    applyGains (f.applied, f.spectrum, n);
}

void passesBaseline (const Frame& frame) noexcept { allPasses (frame); }

#if ZD9_AVX2_PASSES
__attribute__ ((target ("avx2"))) void passesAvx2 (const Frame& frame) noexcept { allPasses (frame); }
#endif
} // namespace

bool isAvailable (InstructionSet set) noexcept
{
    if (set == InstructionSet::baseline)
        return true;
#if ZD9_AVX2_PASSES
    return __builtin_cpu_supports ("avx2") != 0; // also checks that the system saves the registers
#else
    return false;
#endif
}

InstructionSet widestAvailable() noexcept
{
    return isAvailable (InstructionSet::avx2) ? InstructionSet::avx2 : InstructionSet::baseline;
}

void runPasses (const Frame& frame, InstructionSet set) noexcept
{
#if ZD9_AVX2_PASSES
    if (set == InstructionSet::avx2 && isAvailable (set))
        return passesAvx2 (frame);
#endif
    juce::ignoreUnused (set);
    passesBaseline (frame);
}
void runReferencePasses (const Frame& f) noexcept
{
    const auto n = f.bins;
    for (int k = 0; k < n; ++k)
    {
        const auto u = f.noise[k] * f.noise[k] + 1.0e-12f;
        const auto g = f.magnitude[k] * f.magnitude[k] / u;
        f.gamma[k] = g;
        f.slowSnr[k] = (1.0f - f.smoothing) * g + f.smoothing * f.slowSnr[k];

        const auto previous = f.lastGain[k] * f.lastMagnitude[k];
        f.prior[k] = priorGain (g, previous * previous * f.alpha / u, f.alpha);
    }

    for (int k = 0; k < n; ++k)
        f.lsa[k] = f.prior[k] * spectral::referenceLsaFactor (f.prior[k] * f.gamma[k]);

    for (int k = 0; k < n; ++k)
    {
        const auto snr = f.slowSnr[k];
        f.floorWeight[k] = snr <= 1.0f ? 0.0f : snr >= 10.0f ? 1.0f : std::log10 (snr);
    }

    for (int k = 0; k < n; ++k)
        f.prior[k] = flooredGain (f.lsa[k], f.floorWeight[k], f.floorCurve[k]);
    std::fill_n (f.prior, std::min (f.untouchedBins, n), 1.0f);

    for (int k = 0; k < n; ++k)
    {
        const auto maskingRelief = unitClamp ((f.masking[k] / (f.noise[k] + 1.0e-10f) - 4.0f) * 0.1f);
        const auto out = relieve ({ f.prior[k], f.slowSnr[k], f.noise[k], hearingRelief (f.hearing[k], f.noise[k]), maskingRelief },
                                  f.settings);
        f.applied[k] = out.applied;
        f.lastGain[k] = out.kept;
        f.lastMagnitude[k] = f.magnitude[k];
    }

    for (int k = 0; k < n; ++k)
    {
        f.spectrum[2 * k] *= f.applied[k];
        f.spectrum[2 * k + 1] *= f.applied[k];
    }
}

void makeReciprocals (const float* noise, const float* hearing, float* inversePower, float* inverseNoise,
                      float* hearingReliefs, int bins) noexcept
{
    for (int k = 0; k < bins; ++k)
    {
        inversePower[k] = 1.0f / (noise[k] * noise[k] + 1.0e-12f);
        inverseNoise[k] = 1.0f / (noise[k] + 1.0e-10f);
        hearingReliefs[k] = hearingRelief (hearing[k], noise[k]);
    }
}
} // namespace reduction
