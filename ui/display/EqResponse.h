#pragma once

#include <cmath>

// The magnitude response of one EQ band, for drawing: the same biquad shapes as the filters,
// evaluated in the precision the caller chooses.
namespace eq_response
{
enum class Shape
{
    peak,
    highPass,
    lowPass
};

template <typename T>
struct Biquad
{
    T b0, b1, b2, a1, a2; // divided by a0
};

template <typename T>
Biquad<T> design (Shape shape, T frequency, T gainDb, T q, T sampleRate)
{
    const auto w0 = T (2) * T (3.14159265358979323846) * frequency / sampleRate;
    const auto c = std::cos (w0);
    const auto alpha = std::sin (w0) / (T (2) * q);
    T b0, b1, b2, a0, a1, a2;

    switch (shape)
    {
        case Shape::peak:
        {
            const auto a = std::pow (T (10), gainDb / T (40));
            b0 = T (1) + alpha * a; b1 = T (-2) * c; b2 = T (1) - alpha * a;
            a0 = T (1) + alpha / a; a1 = T (-2) * c; a2 = T (1) - alpha / a;
            break;
        }
        case Shape::highPass:
            b0 = (T (1) + c) / T (2); b1 = -(T (1) + c); b2 = (T (1) + c) / T (2);
            a0 = T (1) + alpha; a1 = T (-2) * c; a2 = T (1) - alpha;
            break;
        case Shape::lowPass:
        default:
            b0 = (T (1) - c) / T (2); b1 = T (1) - c; b2 = (T (1) - c) / T (2);
            a0 = T (1) + alpha; a1 = T (-2) * c; a2 = T (1) - alpha;
            break;
    }
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

// |N|^2 and |D|^2 of the biquad at angle w (radians per sample).
template <typename T>
void squaredMagnitudes (const Biquad<T>& f, T w, T& numerator, T& denominator)
{
    const auto c1 = std::cos (w), s1 = std::sin (w), c2 = std::cos (T (2) * w), s2 = std::sin (T (2) * w);
    const auto nr = f.b0 + f.b1 * c1 + f.b2 * c2, ni = f.b1 * s1 + f.b2 * s2;
    const auto dr = T (1) + f.a1 * c1 + f.a2 * c2, di = f.a1 * s1 + f.a2 * s2;
    numerator = nr * nr + ni * ni;
    denominator = dr * dr + di * di;
}
} // namespace eq_response
