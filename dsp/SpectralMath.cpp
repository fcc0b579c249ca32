/*
 * Builds, once per process, lookup tables for log10 mantissas, the exponential integral E1, the
 * factor exp(E1/2) and the Bark spreading weights, and reads them through interpolating functions.
 * The tables start as zeros, so buildSpectralTables must run before any reader uses them.
 */
#include "dsp/SpectralMath.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace spectral
{
namespace
{
std::array<float, kTableSize> log10Mantissa {};
std::array<float, kTableSize> e1Table {};
std::array<float, kSpreadingTableSize> spreadingTable {};
std::array<float, kLsaTableSize> lsaTable {};
std::once_flag tablesBuilt;

void fillTables()
{
    for (int j = 0; j < kTableSize; ++j)
    {
        // j/1024 is the mantissa minus one; for example, j = 512 stores log10(1.5), about 0.176.
        log10Mantissa[(size_t) j] = (float) std::log10 (1.0 + j / 1024.0);

        // The nodes are spaced evenly in log2(x), starting at -kE1Offset and covering kE1Span
        // octaves; exponentialIntegral inverts this mapping.
        const auto x = std::exp2 ((double) j / 1024.0 * kE1Span - kE1Offset);
        e1Table[(size_t) j] = (float) exactExponentialIntegral (x);
    }

    // The nodes below 1e-4 hold the exact function, not the clamped one, so the step that holds
    // 1e-4 interpolates correctly; the factor is clamped before it is read.
    for (int i = 0; i < kLsaTableSize; ++i)
    {
        // The top index bits choose the octave and the low kLsaStepBits bits choose the step
        // within it.
        const auto octave = kLsaLowestOctave + (i >> kLsaStepBits);
        const auto mantissa = 1.0 + (double) (i & ((1 << kLsaStepBits) - 1)) / (double) (1 << kLsaStepBits);
        const auto v = std::ldexp (mantissa, octave);
        lsaTable[(size_t) i] = v >= (double) kE1Max ? 1.0f : (float) std::exp (0.5 * exactExponentialIntegral (v));
    }

    // 10 dB per Bark towards higher bands, 27 dB per Bark towards lower ones; bands are 0.96 Bark.
    for (int d = -(kNumBarkBands - 1); d < kNumBarkBands; ++d)
    {
        const auto bark = 0.96 * d;
        const auto db = bark >= 0.0 ? -10.0 * bark : 27.0 * bark;
        // For example, d = 1 gives -9.6 dB, a weight of about 0.110, and d = -1 gives -25.92 dB,
        // about 0.0026.
        spreadingTable[(size_t) (d + kNumBarkBands - 1)] = (float) std::pow (10.0, db / 10.0);
    }
}
} // namespace

// Concurrent first calls wait until a single fill has finished.
void buildSpectralTables() { std::call_once (tablesBuilt, fillTables); }

double exactExponentialIntegral (double x) noexcept
{
    // E1(x) = -Ei(-x) for x > 0.
    return x > 0.0 ? -std::expint (-x) : std::numeric_limits<double>::infinity();
}

float fastLog10 (float x) noexcept
{
    // Zero, negative and NaN inputs all fail x > 0 and return the same floor.
    if (! (x > 0.0f))
        return -38.5f;

    constexpr float log10Of2 = 0.30103f;
    float offset = 0.0f;

    if (x < std::numeric_limits<float>::min()) // subnormal: lift into the normal range first
    {
        x *= 8388608.0f; // 2^23
        offset = -23.0f * log10Of2;
    }

    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    // log10(x) = log10(1 + fraction) + exponent·log10(2); for example, x = 3 gives 0.176 + 0.301 =
    // 0.477.
    const auto exponent = (int) ((bits >> 23) & 0xffu) - 127;
    const auto fraction = (float) (bits & 0x7fffffu) * (1.0f / 8388608.0f); // m - 1, in [0, 1)

    const auto t = fraction * 1024.0f;
    // The clamp keeps j + 1 inside the table.
    const auto j = juce::jlimit (0, 1023, (int) t);
    const auto lo = log10Mantissa[(size_t) j];
    return lo + (log10Mantissa[(size_t) j + 1] - lo) * (t - (float) j) + (float) exponent * log10Of2 + offset;
}

float exponentialIntegral (float x) noexcept
{
    if (x <= kE1Min)
        return e1Table[0];
    if (x >= kE1Max)
        return 0.0f;

    const auto t = (std::log2 (x) + kE1Offset) / kE1Span * 1024.0f;
    const auto j = juce::jlimit (0, 1023, (int) t);
    const auto lo = e1Table[(size_t) j];
    return lo + (e1Table[(size_t) j + 1] - lo) * (t - (float) j);
}

float spreading (int distance) noexcept
{
    // Distances outside the table take the weight at its nearer end.
    return spreadingTable[(size_t) juce::jlimit (0, kSpreadingTableSize - 1, distance + kNumBarkBands - 1)];
}

const std::array<float, kTableSize>& exponentialIntegralTable() noexcept { return e1Table; }

const float* lsaFactorTable() noexcept { return lsaTable.data(); }

float referenceLsaFactor (float v) noexcept { return std::exp (0.5f * exponentialIntegral (v)); }
} // namespace spectral
