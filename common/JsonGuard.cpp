#include "common/JsonGuard.h"

#include "common/StrictUtf8.h"

#include <cstring>
#include <limits>

namespace
{
constexpr int kMaxIntegerDigits = 18; // JUCE accumulates them in an int64 before it sees a '.'
constexpr int kMaxExponentDigits = 4; // and an exponent in an int

bool isDigit (char c) { return c >= '0' && c <= '9'; }
} // namespace

bool isSafeForJuceJson (const juce::String& text, int maxNesting)
{
    const auto* bytes = text.toRawUTF8();
    return isSafeForJuceJson (bytes, std::strlen (bytes), maxNesting);
}

bool isSafeForJuceJson (const char* bytes, size_t length, int maxNesting)
{
    // Bytes, not characters: the structure is all ASCII, and UTF-8 continuation bytes never are.
    if (length > (size_t) std::numeric_limits<int>::max() || std::memchr (bytes, 0, length) != nullptr
        || ! StrictUtf8::isValid (bytes, length))
        return false;

    // JUCE's parser takes strings in single quotes as well as double: so must this scan, or it
    // would read as a number what JUCE reads as a string, and the other way round.
    int depth = 0;
    char quote = 0;
    bool escaped = false;
    for (size_t i = 0; i < length; ++i)
    {
        const auto c = bytes[i];
        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
            continue;
        }

        if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxNesting)
                return false;
        }
        else if (c == ']' || c == '}')
        {
            depth = juce::jmax (0, depth - 1);
        }
        else if (c == '-')
        {
            if (i + 1 >= length || ! isDigit (bytes[i + 1]))
                return false;
        }
        else if (isDigit (c))
        {
            // A number: its integer digits, then any fraction, then any exponent.
            size_t integerDigits = 0;
            while (i < length && isDigit (bytes[i]))
                ++i, ++integerDigits;
            if (integerDigits > kMaxIntegerDigits)
                return false;
            if (i < length && bytes[i] == '.')
                for (++i; i < length && isDigit (bytes[i]);)
                    ++i;
            if (i < length && (bytes[i] == 'e' || bytes[i] == 'E'))
            {
                ++i;
                if (i < length && (bytes[i] == '+' || bytes[i] == '-'))
                    ++i;
                size_t exponentDigits = 0;
                while (i < length && isDigit (bytes[i]))
                    ++i, ++exponentDigits;
                if (exponentDigits > kMaxExponentDigits)
                    return false;
            }
            --i; // the loop steps past the number's last character
        }
    }
    return true;
}
