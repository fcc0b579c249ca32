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

// Where v falls in the table: the node below it and how far towards the next one (0..1). Only
// integer and float arithmetic, so a loop of it vectorises; the table read is what stays scalar.
struct LsaStep
{
    std::int32_t index;
    float fraction;
};

inline LsaStep lsaStep (float v) noexcept
{
    v = v > kE1Min ? v : kE1Min; // NaN takes the lower end too
    v = v < kE1Max ? v : kE1Max;

    constexpr int shift = 23 - kLsaStepBits;
    std::int32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    const auto index = (bits >> shift) - ((127 + kLsaLowestOctave) << kLsaStepBits);
    const auto fraction = (float) (bits & ((1 << shift) - 1)) * (1.0f / (float) (1 << shift));
    return { index, fraction };
}

inline float lsaFactorAt (const float* table, LsaStep step) noexcept
{
    const auto lo = table[step.index];
    return lo + (table[step.index + 1] - lo) * step.fraction;
}

inline float lsaFactor (const float* table, float v) noexcept { return lsaFactorAt (table, lsaStep (v)); }

// The plain version: E1 from its table, then exp.
float referenceLsaFactor (float v) noexcept;

// log10 of a normal, positive, finite x: the exponent, and a polynomial in m - 1 for the mantissa
// m moved into [0.71, 1.41) (fitted at Chebyshev nodes; no division, so it vectorises cheaply).
// Within 3e-7 of std::log10 between 1 and 10.
inline float log10Polynomial (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    auto exponent = (float) ((int) (bits >> 23) - 127);
    bits = (bits & 0x7fffffu) | 0x3f800000u;
    float m;
    std::memcpy (&m, &bits, sizeof m);

    // Arithmetic rather than a select, so the compiler keeps one polynomial, not one per side.
    const auto high = m > 1.41421356f ? 1.0f : 0.0f;
    m *= 1.0f - 0.5f * high;
    exponent += high;

    const auto t = m - 1.0f;
    auto p = 0.0518165193f;
    p = p * t - 0.0811304003f;
    p = p * t + 0.0889947340f;
    p = p * t - 0.108175240f;
    p = p * t + 0.144683778f;
    p = p * t - 0.217152208f;
    p = p * t + 0.434294909f;
    return exponent * 0.301029996f + t * p;
}

// e^x for x <= 0 (anything under -87 is taken as -87, e^-87 being about the smallest normal float):
// 2^n times a Taylor polynomial of degree 6 in the remainder r, |r| <= ln 2 / 2. No branch and no
// division, so it vectorises. Within 4e-7 of std::exp, relatively.
inline float expOfNegative (float x) noexcept
{
    x = x < -87.0f ? -87.0f : x > 0.0f ? 0.0f : x;
    const auto n = (float) (int) (x * 1.44269504f - 0.5f); // rounded, x being negative
    const auto r = (x - n * 0.693145752f) - n * 1.42860677e-6f; // ln 2 in two parts
    auto p = 1.0f / 720.0f;
    p = p * r + 1.0f / 120.0f;
    p = p * r + 1.0f / 24.0f;
    p = p * r + 1.0f / 6.0f;
    p = p * r + 0.5f;
    p = p * r + 1.0f;
    p = p * r + 1.0f;
    const auto bits = (std::uint32_t) ((int) n + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return p * scale;
}
} // namespace spectral
