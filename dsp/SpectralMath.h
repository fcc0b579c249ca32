#pragma once

#include <array>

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
} // namespace spectral
