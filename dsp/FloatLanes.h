#pragma once

#include <cstdint>
#include <cstring>

// Four values in one register through the compiler's vector extension (GCC and Clang), for the
// few loops the vectoriser will not turn into vector code by itself: reductions kept in lanes.
// Arithmetic, comparisons and ?: work lane by lane, exactly as on four scalars.
namespace lanes
{
using Float4 = float __attribute__ ((vector_size (16)));
using Int4 = std::int32_t __attribute__ ((vector_size (16)));

inline Float4 loadFloats (const float* p) noexcept
{
    Float4 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

// The bits of four floats, as integers.
inline Int4 loadBits (const float* p) noexcept
{
    Int4 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}
} // namespace lanes
