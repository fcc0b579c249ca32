/*
 * Writes and reads the XML record of a noise profile. write stores each bin as a little-endian
 * float in JUCE's base-64 form. examine checks the bin count, then decodes "profile": the declared
 * byte count is checked before anything is allocated, then each value. It then bounds the sample
 * rate and decodes "measured" on its own, so damage there does not spoil the record. read wraps
 * examine with one log line, and resample maps a profile onto another rate's bins by frequency.
 */
#include "dsp/NoiseProfileRecord.h"

#include "common/DecimalText.h"

#include <cmath>
#include <cstring>

namespace NoiseProfileRecord
{
namespace
{
// The float's bits are copied, not converted, and swapped only on a big-endian host, so a record
// written on one machine reads the same on another.
juce::uint32 toLittleEndianBits (float value)
{
    juce::uint32 bits;
    std::memcpy (&bits, &value, sizeof bits);
    return juce::ByteOrder::swapIfBigEndian (bits);
}

float fromLittleEndianBits (const void* source)
{
    const auto bits = juce::ByteOrder::littleEndianInt (source);
    float value;
    std::memcpy (&value, &bits, sizeof value);
    return value;
}

void log (const juce::String& message) { juce::Logger::writeToLog ("[ZD-9] NoiseProfile restore " + message); }

// The leading decimal digits of an attribute, 0 if there are none.
juce::int64 leadingDigits (const juce::String& text)
{
    juce::int64 value = 0;
    // Each step is clamped to the int maximum, so a long run of digits gives 2147483647 rather
    // than overflowing; "1025abc" gives 1025, and "-3" or "" gives 0.
    for (auto* p = text.toRawUTF8(); *p >= '0' && *p <= '9'; ++p)
        value = juce::jmin ((juce::int64) std::numeric_limits<int>::max(), value * 10 + (*p - '0'));
    return value;
}

// JUCE's base-64 form starts with the byte count and a dot. The count is read here, not by
// MemoryBlock, which would allocate whatever it says (or throw on a negative one).
std::optional<juce::int64> byteCountPrefix (const juce::String& text)
{
    const auto dot = text.indexOfChar ('.');
    // A dot at index 0 means there are no digits; with at most 18 digits the count stays under
    // 1e18 and cannot overflow int64.
    if (dot <= 0 || dot > 18)
        return std::nullopt;

    juce::int64 count = 0;
    for (int i = 0; i < dot; ++i)
    {
        const auto c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        count = count * 10 + (c - '0');
    }
    return count;
}

juce::String encode (const Values& values)
{
    juce::MemoryBlock bytes ((size_t) kProfileBytes);
    for (int k = 0; k < kNumBins; ++k)
    {
        const auto le = toLittleEndianBits (values[(size_t) k]);
        std::memcpy (static_cast<char*> (bytes.getData()) + 4 * k, &le, 4);
    }
    return bytes.toBase64Encoding();
}

// The values of a base-64 attribute, or what is wrong with them.
std::optional<Values> decode (const juce::String& text, juce::String& problem)
{
    const auto byteCount = byteCountPrefix (text);
    if (! byteCount.has_value())
    {
        problem = "base64 decode error";
        return std::nullopt;
    }
    // A prefix that promises anything but 4100 bytes (1025 floats) is turned down here, before
    // MemoryBlock would allocate for it.
    if (*byteCount != kProfileBytes)
    {
        problem = "byte size mismatch (" + juce::String (*byteCount) + " vs " + juce::String (kProfileBytes) + ")";
        return std::nullopt;
    }

    juce::MemoryBlock bytes;
    // The decoded size is checked again, since the prefix alone does not show that the data after
    // it holds that many bytes.
    if (! bytes.fromBase64Encoding (text) || bytes.getSize() != (size_t) kProfileBytes)
    {
        problem = "base64 decode error";
        return std::nullopt;
    }

    Values values {};
    for (int k = 0; k < kNumBins; ++k)
    {
        const auto value = fromLittleEndianBits (static_cast<const char*> (bytes.getData()) + 4 * k);

        // NaN, infinity, a negative magnitude or one past any learnt would turn the engine's
        // output into NaN.
        if (! std::isfinite (value) || value < 0.0f || value > kMaxMagnitude)
        {
            problem = "invalid value in bin " + juce::String (k);
            return std::nullopt;
        }
        values[(size_t) k] = value;
    }
    return values;
}
} // namespace

std::unique_ptr<juce::XmlElement> write (const juce::String& tag, const Values& values, bool ready, double sampleRate,
                                         const std::optional<Values>& measured)
{
    auto element = std::make_unique<juce::XmlElement> (tag);
    element->setAttribute ("ready", ready ? 1 : 0);
    element->setAttribute ("numBins", kNumBins);
    element->setAttribute ("sampleRate", sampleRate);
    element->setAttribute ("profile", encode (values));
    if (measured)
        element->setAttribute ("measured", encode (*measured));
    return element;
}

Examined examine (const juce::XmlElement& element)
{
    Examined examined;
    const auto numBins = leadingDigits (element.getStringAttribute ("numBins"));
    const auto ready = leadingDigits (element.getStringAttribute ("ready")) != 0;

    // A missing or unreadable "numBins" reads as 0 and lands here; binCountWrong makes read log it
    // as skipped, not failed.
    if (numBins != kNumBins)
    {
        examined.problem = "bin count mismatch (" + juce::String (numBins) + " vs " + juce::String (kNumBins) + ")";
        examined.binCountWrong = true;
        return examined;
    }

    const auto values = decode (element.getStringAttribute ("profile"), examined.problem);
    if (! values)
        return examined;

    Contents contents;
    contents.values = *values;
    contents.ready = ready;
    const auto rate = parseDecimal (element.getStringAttribute ("sampleRate")).value_or (0.0);
    // A rate that does not parse, or lies outside 8000 to 384000, becomes 0, which Contents takes
    // as unknown.
    contents.sampleRate = rate >= kMinSampleRate && rate <= kMaxSampleRate ? rate : 0.0;

    if (element.hasAttribute ("measured"))
        contents.measured = decode (element.getStringAttribute ("measured"), examined.measuredProblem);
    examined.contents = std::move (contents);
    // Cleared so that a record which yields contents never carries a problem message.
    examined.problem.clear();
    return examined;
}

std::optional<Contents> read (const juce::XmlElement& element)
{
    auto examined = examine (element);
    if (! examined.contents)
    {
        log ((examined.binCountWrong ? "skipped: " : "failed: ") + examined.problem);
        return std::nullopt;
    }
    if (examined.measuredProblem.isNotEmpty())
        log ("measured profile ignored: " + examined.measuredProblem);
    return examined.contents;
}

Values resample (const Values& from, double fromRate, double toRate)
{
    Values to {};
    const auto last = kNumBins - 1;
    for (int k = 0; k < kNumBins; ++k)
    {
        // From 48000 to 44100, bin 10 lies at source position 9.1875, so it takes 0.8125 of
        // from[9] plus 0.1875 of from[10].
        const auto position = (double) k * toRate / fromRate; // the same frequency, in source bins
        // This also keeps below + 1 within the array. From 44100 to 96000, bin 500 lies at about
        // 1088.4, past the last source bin, so it takes from[1024].
        if (position >= (double) last)
        {
            to[(size_t) k] = from[(size_t) last];
            continue;
        }
        const auto below = (int) position;
        const auto fraction = (float) (position - below);
        to[(size_t) k] = from[(size_t) below] + (from[(size_t) below + 1] - from[(size_t) below]) * fraction;
    }
    return to;
}
} // namespace NoiseProfileRecord
