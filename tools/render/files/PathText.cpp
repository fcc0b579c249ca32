/*
 * Turns file names into text and back without losing a byte. decode splits a name into characters
 * and, on POSIX, the bytes that are not valid UTF-8. shown escapes control characters, surrogates
 * and stray bytes as \xNN for messages. toJsonText maps each stray byte to U+DC80..U+DCFF, and
 * fromJsonText maps those back to bytes, so a name survives the trip through JSON.
 */
#include "tools/render/files/PathText.h"

#include "common/StrictUtf8.h"

namespace PathText
{
namespace
{
constexpr juce::juce_wchar kEscapedByteBase = 0xdc00; // bytes 0x80..0xff become U+DC80..U+DCFF

bool isHighSurrogate (juce::juce_wchar c) noexcept { return c >= 0xd800 && c <= 0xdbff; }
bool isLowSurrogate (juce::juce_wchar c) noexcept { return c >= 0xdc00 && c <= 0xdfff; }

#if JUCE_WINDOWS
// Windows names are UTF-16 units, possibly unpaired: an unpaired one goes through as itself.
template <typename OnChar, typename OnByte>
void decode (const std::filesystem::path& path, OnChar onChar, OnByte)
{
    const auto& units = path.native();
    for (size_t i = 0; i < units.size(); ++i)
    {
        const auto c = (juce::juce_wchar) units[i];
        // Only a high unit followed by a low unit forms one character; for example, D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (isHighSurrogate (c) && i + 1 < units.size() && isLowSurrogate ((juce::juce_wchar) units[i + 1]))
            onChar (0x10000 + ((c - 0xd800) << 10) + ((juce::juce_wchar) units[++i] - 0xdc00));
        else
            onChar (c);
    }
}
#else
// Calls onChar for each valid UTF-8 character of the name's bytes and onByte for each other byte.
template <typename OnChar, typename OnByte>
void decode (const std::filesystem::path& path, OnChar onChar, OnByte onByte)
{
    const auto& bytes = path.native();
    const auto* data = reinterpret_cast<const unsigned char*> (bytes.data());
    for (size_t i = 0; i < bytes.size();)
    {
        // A length of 0 marks a byte that does not start a valid sequence in what remains; that
        // byte alone is passed on, and decoding resumes at the next byte.
        const auto length = StrictUtf8::sequenceLength (data + i, bytes.size() - i);
        if (length == 0)
        {
            onByte (data[i++]);
            continue;
        }
        // For the lead byte of an n-byte sequence, 0x7f >> n keeps its payload bits (0x1f for two
        // bytes, 0x0f for three, 0x07 for four); each continuation byte then adds six bits.
        auto c = (juce::juce_wchar) (length == 1 ? data[i] : data[i] & (0x7f >> length));
        for (int k = 1; k < length; ++k)
            c = (c << 6) | (data[i + (size_t) k] & 0x3f);
        onChar (c);
        i += (size_t) length;
    }
}
#endif

// Two upper-case hex digits at least; byte 0x0a gives \x0A.
juce::String hexByte (unsigned int byte) { return "\\x" + juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toUpperCase(); }
} // namespace

juce::String shown (const std::filesystem::path& path)
{
    juce::String text;
    text.preallocateBytes (path.native().size() + 8);
    decode (
        path,
        [&text] (juce::juce_wchar c)
        {
            // Control characters, DEL and any surrogate, which only an unpaired Windows unit can
            // be, are escaped so messages stay printable; & 0xffff limits this to four hex digits,
            // so an unpaired D800 shows as \xD800.
            if (c < 0x20 || c == 0x7f || (c >= 0xd800 && c <= 0xdfff))
                text << hexByte ((unsigned int) c & 0xffff);
            else
                text << juce::String::charToString (c);
        },
        [&text] (unsigned char byte) { text << hexByte (byte); });
    return text;
}

juce::String toJsonText (const std::filesystem::path& path)
{
    juce::String text;
    text.preallocateBytes (path.native().size() + 8);
    decode (
        path, [&text] (juce::juce_wchar c) { text << juce::String::charToString (c); },
        [&text] (unsigned char byte) { text << juce::String::charToString (kEscapedByteBase + byte); });
    return text;
}

std::filesystem::path fromJsonText (const juce::String& text)
{
#if JUCE_WINDOWS
    std::wstring units;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Characters above U+FFFF are split back into the two UTF-16 units Windows stores.
        if (c >= 0x10000)
        {
            units.push_back ((wchar_t) (0xd800 + ((c - 0x10000) >> 10)));
            units.push_back ((wchar_t) (0xdc00 + ((c - 0x10000) & 0x3ff)));
        }
        else
            units.push_back ((wchar_t) c);
    }
    // Pairs written as two escapes arrive as two units, which is what the name holds anyway.
    return std::filesystem::path (units);
#else
    std::string bytes;
    bytes.reserve (text.getNumBytesAsUTF8());
    const auto append = [&bytes] (juce::juce_wchar c)
    {
        // Four bytes hold the UTF-8 form of any character up to U+10FFFF.
        char buffer[4];
        juce::CharPointer_UTF8 out (buffer);
        out.write (c);
        bytes.append (buffer, (size_t) (out.getAddress() - buffer));
    };
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        // A pair written as two characters is joined first, so the joined value can never be
        // mistaken for an escaped byte.
        if (isHighSurrogate (c) && isLowSurrogate (*p))
            c = 0x10000 + ((c - 0xd800) << 10) + (p.getAndAdvance() - 0xdc00);
        // Only U+DC80..U+DCFF turn back into raw bytes; every other character is written as UTF-8.
        if (c >= kEscapedByteBase + 0x80 && c <= kEscapedByteBase + 0xff)
            bytes.push_back ((char) (c - kEscapedByteBase));
        else
            append (c);
    }
    return std::filesystem::path (bytes);
#endif
}
} // namespace PathText
