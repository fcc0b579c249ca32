#include "common/StrictUtf8.h"

#include <cstdint>
#include <cstring>

namespace StrictUtf8
{
bool isValid (const char* text, size_t length) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);
    for (size_t i = 0; i < length;)
    {
        // A state is nearly all ASCII: step over it eight bytes at a time.
        if (std::uint64_t word = 0; i + 8 <= length)
        {
            std::memcpy (&word, bytes + i, 8);
            if ((word & 0x8080808080808080ull) == 0)
            {
                i += 8;
                continue;
            }
        }

        const auto sequence = sequenceLength (bytes + i, length - i);
        if (sequence == 0)
            return false;
        i += (size_t) sequence;
    }
    return true;
}

int sequenceLength (const unsigned char* bytes, size_t available) noexcept
{
    if (available == 0)
        return 0;
    const auto lead = bytes[0];
    if (lead < 0x80)
        return 1;

    // The continuation bytes a lead byte needs, and the range the first of them must lie in for
    // the shortest form (the well-formed sequences of the Unicode standard, table 3-7).
    int count = 0;
    unsigned char low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf)
        count = 1;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        count = 2;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        count = 3;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    }
    else
        return 0;

    if ((size_t) count >= available)
        return 0; // cut short by the end
    if (bytes[1] < low || bytes[1] > high)
        return 0;
    for (int k = 2; k <= count; ++k)
        if (bytes[k] < 0x80 || bytes[k] > 0xbf)
            return 0;
    return count + 1;
}
} // namespace StrictUtf8
