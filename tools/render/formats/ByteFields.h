#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>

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

// A chunk's 8-byte header (tag and size, in the file's byte order) and where its body lies.
struct ChunkHeader
{
    unsigned char tag[4];
    std::uint32_t size = 0;
    juce::int64 body = 0, remaining = 0; // the body's first byte, and the bytes from there to the end
};

// Reads the chunk header at `position`; on a read error says so in `problem` and returns nothing.
inline std::optional<ChunkHeader> readChunkHeader (juce::InputStream& stream, juce::int64 position, bool bigEndian,
                                                   juce::String& problem)
{
    unsigned char bytes[8];
    if (! stream.setPosition (position) || ! readExactly (stream, bytes, 8))
    {
        problem = "could not be read: a read error at byte " + juce::String (position);
        return std::nullopt;
    }
    ChunkHeader header;
    std::memcpy (header.tag, bytes, 4);
    header.size = bigEndian ? be32 (bytes + 4) : le32 (bytes + 4);
    header.body = position + 8;
    header.remaining = stream.getTotalLength() - header.body;
    return header;
}
// Where each chunk that says where the audio is or how it is coded was met. Two of one leave it
// unclear which is meant, so the second is refused rather than one of them chosen.
class SingleChunks
{
public:
    // True the first time `tag` is met; the second time says so in `problem` and returns false.
    bool firstOf (const unsigned char* tag, juce::int64 position, juce::String& problem)
    {
        const auto [first, inserted] = places.emplace (std::string (reinterpret_cast<const char*> (tag), 4), position);
        if (! inserted)
            problem = "has two '" + tagText (tag) + "' chunks (at bytes " + juce::String (first->second) + " and "
                    + juce::String (position) + "), so which one to read is unclear";
        return inserted;
    }

private:
    std::map<std::string, juce::int64> places;
};
} // namespace AudioFormats::ByteFields
