#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// Fixed-size fields of a file header, read from bytes already in memory.
namespace AudioFormats::ByteFields
{
inline std::uint32_t le16 (const unsigned char* p) { return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8); }
inline std::uint32_t le32 (const unsigned char* p) { return le16 (p) | (le16 (p + 2) << 16); }
inline std::uint64_t le64 (const unsigned char* p) { return (std::uint64_t) le32 (p) | ((std::uint64_t) le32 (p + 4) << 32); }
inline std::uint32_t be16 (const unsigned char* p) { return ((std::uint32_t) p[0] << 8) | (std::uint32_t) p[1]; }
inline std::uint32_t be32 (const unsigned char* p) { return (be16 (p) << 16) | be16 (p + 2); }
inline std::uint64_t be64 (const unsigned char* p) { return ((std::uint64_t) be32 (p) << 32) | (std::uint64_t) be32 (p + 4); }

inline bool isTag (const unsigned char* p, const char* tag) { return std::memcmp (p, tag, 4) == 0; }

// A four-character code as a reader can see it, unprintable bytes escaped.
inline juce::String tagText (const unsigned char* p)
{
    juce::String text;
    for (int i = 0; i < 4; ++i)
        text << (p[i] >= 0x20 && p[i] < 0x7f ? juce::String::charToString ((juce::juce_wchar) p[i])
                                                : "\\x" + juce::String::toHexString ((int) p[i]).paddedLeft ('0', 2));
    return text;
}

// Exactly `count` bytes from `stream`, or false.
inline bool readExactly (juce::InputStream& stream, void* dest, int count)
{
    return stream.read (dest, count) == count;
}
} // namespace AudioFormats::ByteFields
