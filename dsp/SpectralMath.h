#pragma once

#include <array>
#include <cstdint>
#include <cstring>

// Table-based maths shared by every engine. The tables are built once per process by
// buildSpectralTables() and are read-only afterwards.
namespace spectral
{
inline constexpr int kTableSize = 1025;

// Exponential-integral grid: x = 2^(j / 1024 * kE1Span - kE1Offset), 1e-4 .. 50.
inline constexpr float kE1Offset = 13.287712f;
inline constexpr float kE1Span = 18.931568f;
inline constexpr float kE1Min = 1.0e-4f;
inline constexpr float kE1Max = 50.0f;

// Bark spreading for band distances -24..24 (target band minus masker band).
inline constexpr int kNumBarkBands = 25;
inline constexpr int kSpreadingTableSize = 2 * kNumBarkBands - 1;

void buildSpectralTables();

// log10 from a 1024-step mantissa table with linear interpolation; -38.5 for x <= 0.
float fastLog10 (float x) noexcept;

// E1(x) from the table with linear interpolation; T[0] below 1e-4, 0 from 50 up.
float exponentialIntegral (float x) noexcept;

// The exact exponential integral E1, in double: what the table holds.
double exactExponentialIntegral (double x) noexcept;

// Spreading factor for a distance d = target - masker in bands, -24..24.
float spreading (int distance) noexcept;

const std::array<float, kTableSize>& exponentialIntegralTable() noexcept;

//==============================================================================
// The per-bin maths of a frame in forms the compiler vectorises: no calls into libm, no branches.
// Each has a plain version beside it that the tests hold it to.

// The log-spectral-amplitude factor exp(E1(v) / 2) for v = xi * gamma / (1 + xi), with E1 taken
// as the table above takes it: constant below 1e-4, 0 from 50 up. It is read from a table over
// v's float bits, 128 steps per octave from 2^-14 to 2^6 with linear steps in between, so it
// needs no log2 and no exp: within 0.0001 dB of referenceLsaFactor.
inline constexpr int kLsaStepBits = 7;
inline constexpr int kLsaLowestOctave = -14;
inline constexpr int kLsaOctaves = 20;
inline constexpr int kLsaTableSize = (kLsaOctaves << kLsaStepBits) + 2;

const float* lsaFactorTable() noexcept;

inline float lsaFactor (const float* table, float v) noexcept
{
    v = v > kE1Min ? v : kE1Min; // NaN takes the lower end too
    v = v < kE1Max ? v : kE1Max;

    constexpr int shift = 23 - kLsaStepBits;
    std::uint32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    const auto index = (bits >> shift) - ((std::uint32_t) (127 + kLsaLowestOctave) << kLsaStepBits);
    const auto fraction = (float) (bits & ((1u << shift) - 1u)) * (1.0f / (float) (1u << shift));
    const auto lo = table[index];
    return lo + (table[index + 1] - lo) * fraction;
}

// The plain version: E1 from its table, then exp.
float referenceLsaFactor (float v) noexcept;

// log10 of a normal, positive, finite x: the exponent, and the series of atanh on the mantissa
// moved into [0.71, 1.41). Within 2e-7 of std::log10 between 1 and 10.
inline float log10Series (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    auto exponent = (float) ((int) (bits >> 23) - 127);
    bits = (bits & 0x7fffffu) | 0x3f800000u;
    float m;
    std::memcpy (&m, &bits, sizeof m);

    const auto high = m > 1.41421356f;
    m = high ? 0.5f * m : m;
    exponent = high ? exponent + 1.0f : exponent;

    const auto s = (m - 1.0f) / (m + 1.0f);
    const auto s2 = s * s;
    const auto lnM = 2.0f * s * (1.0f + s2 * (1.0f / 3.0f + s2 * (1.0f / 5.0f + s2 * (1.0f / 7.0f + s2 * (1.0f / 9.0f)))));
    return (exponent * 0.693147181f + lnM) * 0.434294482f;
}
} // namespace spectral
