/*
 * Trims spaces, tabs and line breaks, drops one leading plus, then lets std::from_chars read the
 * rest. The number is taken only when every remaining character was consumed and the value is
 * finite.
 */
#include "common/DecimalText.h"

#include <charconv>
#include <cmath>
#include <cstring>

std::optional<double> parseDecimal (juce::StringRef text)
{
    const auto* begin = text.text.getAddress();
    const auto* end = begin + std::strlen (begin);
    const auto isSpace = [] (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (begin < end && isSpace (*begin))
        ++begin;
    while (end > begin && isSpace (end[-1]))
        --end;
    if (begin < end && *begin == '+')
        ++begin;
    if (begin == end || ! (*begin == '-' || *begin == '.' || (*begin >= '0' && *begin <= '9')))
        return std::nullopt; // from_chars would take "inf" and "nan"

    double value = 0.0;
    // For texts beyond a double's range, such as "1e400", from_chars reports result_out_of_range,
    // which gives nothing.
    const auto [stop, error] = std::from_chars (begin, end, value, std::chars_format::general);
    if (error != std::errc() || stop != end || ! std::isfinite (value))
        return std::nullopt;
    return value;
}
