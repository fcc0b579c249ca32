/*
 * Reads the header of a WAV, RF64 or BW64 stream into a PcmHeader of stream facts and sample
 * layout, reading no audio. parseWavHeader walks the chunks from byte 12, keeping the decoded 'fmt
 * ' chunk, any 'ds64' data size and where the 'data' chunk starts. describeAudio then checks the
 * format and measures the promised audio against the bytes the file holds. A 'ds64' size is used
 * only if that chunk comes before 'data', because the data size is settled when 'data' is reached.
 */
#include "tools/render/formats/ByteFields.h"
#include "tools/render/formats/ContainerHeaders.h"

#include <array>

namespace AudioFormats
{
namespace
{
using namespace ByteFields;

// An extensible format keeps its real code in the first two bytes of its sub-format GUID, which
// parseFmt reads back into formatCode.
constexpr std::uint32_t kFormatPcm = 0x0001, kFormatFloat = 0x0003, kFormatExtensible = 0xFFFE;

// The tail every KSDATAFORMAT_SUBTYPE GUID of a plain WAVE format code shares.
constexpr std::array<unsigned char, 14> kSubtypeTail { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };

// Fields are widened to 32 bits. validBits starts equal to containerBits and differs only for an
// extensible format.
struct Fmt
{
    std::uint32_t formatCode = 0, channels = 0, sampleRate = 0, blockAlign = 0, containerBits = 0, validBits = 0;
};

// `p` must hold at least 40 readable bytes. The caller's zero-filled 64-byte buffer does, so
// offsets up to 40 stay in range once `size` has been checked.
std::optional<Fmt> parseFmt (const unsigned char* p, std::uint32_t size, juce::String& problem)
{
    if (size < 16)
    {
        problem = "has a 'fmt ' chunk of " + juce::String (size) + " bytes, too short to describe its audio";
        return std::nullopt;
    }

    Fmt fmt;
    fmt.formatCode = le16 (p);
    fmt.channels = le16 (p + 2);
    fmt.sampleRate = le32 (p + 4);
    fmt.blockAlign = le16 (p + 12);
    fmt.containerBits = le16 (p + 14);
    fmt.validBits = fmt.containerBits;

    if (fmt.formatCode == kFormatExtensible)
    {
        // The extension is only trusted when the chunk holds all 40 bytes and its own extension
        // size (at 16) covers the 22 bytes read from it.
        if (size < 40 || le16 (p + 16) < 22)
        {
            problem = "declares an extensible WAV format with a 'fmt ' chunk too short to hold it";
            return std::nullopt;
        }
        fmt.validBits = le16 (p + 18);
        // A valid-bits field of zero is taken as "all of the container".
        if (fmt.validBits == 0)
            fmt.validBits = fmt.containerBits;
        if (std::memcmp (p + 26, kSubtypeTail.data(), kSubtypeTail.size()) != 0)
        {
            problem = "declares an extensible WAV sub-format zd9-render does not read; PCM and floating-point WAV are read";
            return std::nullopt;
        }
        fmt.formatCode = le16 (p + 24);
    }
    return fmt;
}

std::optional<PcmHeader> describeAudio (const Fmt& fmt, juce::int64 dataOffset, juce::uint64 dataBytes, juce::int64 fileBytes,
                                        juce::String& problem)
{
    if (fmt.formatCode != kFormatPcm && fmt.formatCode != kFormatFloat)
    {
        problem = "holds compressed audio (WAV format code 0x" + juce::String::toHexString ((int) fmt.formatCode).paddedLeft ('0', 4)
                + "), which zd9-render does not read; PCM and floating-point WAV are read";
        return std::nullopt;
    }
    if (fmt.channels == 0)
    {
        problem = "declares no channels";
        return std::nullopt;
    }
    // Each channel must get an equal whole number of bytes. For example, 6-byte frames for 2
    // channels give 3-byte samples, while 5-byte frames for 2 channels are refused.
    if (fmt.blockAlign == 0 || fmt.blockAlign % fmt.channels != 0)
    {
        problem = "declares " + juce::String (fmt.blockAlign) + "-byte sample frames for " + juce::String (fmt.channels)
                + " channels, which cannot hold whole samples";
        return std::nullopt;
    }

    PcmLayout layout;
    // The sample width comes from blockAlign, not from the bit fields, so the decoder steps
    // through the file exactly one frame at a time.
    layout.bytesPerSample = (int) (fmt.blockAlign / fmt.channels);
    layout.dataOffset = dataOffset;
    const auto isFloat = fmt.formatCode == kFormatFloat;
    // WAV's 8-bit samples (and narrower ones, left-justified in a byte) are unsigned; wider ones signed.
    layout.encoding = isFloat ? PcmLayout::Encoding::floatingPoint
                              : (layout.bytesPerSample == 1 ? PcmLayout::Encoding::unsignedInt : PcmLayout::Encoding::signedInt);

    const auto bits = (int) fmt.validBits;
    if (isFloat && ! isDecodableContainer (layout.encoding, layout.bytesPerSample, bits))
    {
        problem = "declares " + juce::String (bits) + "-bit floating-point samples in " + juce::String (layout.bytesPerSample)
                + "-byte containers; WAV defines 32- and 64-bit floating point";
        return std::nullopt;
    }
    // This refuses, for example, 24 container bits in 2-byte samples.
    if (! isDecodableContainer (layout.encoding, layout.bytesPerSample, bits) || (int) fmt.containerBits > 8 * layout.bytesPerSample)
    {
        problem = "declares " + juce::String (bits) + "-bit samples in " + juce::String (layout.bytesPerSample)
                + "-byte containers, which WAV does not define";
        return std::nullopt;
    }

    StreamInfo info;
    info.formatName = "WAV file";
    info.sampleRate = (double) fmt.sampleRate;
    info.numChannels = (int) fmt.channels;
    info.bitsPerSample = bits;
    info.floatingPoint = isFloat;

    // A 64-bit size may be anything up to 2^64 - 1: compared unsigned, never turned negative.
    const auto promised = dataBytes / fmt.blockAlign;
    // dataOffset never passes fileBytes, because the walk only reads a chunk header with 8 bytes
    // left, so `held` is never negative. For example, 1000 file bytes, data at 44 and 4-byte
    // frames hold 239 frames; a data size of 1000 promises 250 and is reported as truncated.
    const auto held = (fileBytes - dataOffset) / (juce::int64) fmt.blockAlign;
    if (promised > (juce::uint64) held)
    {
        problem = describeTruncation ("header", promised, held, info.sampleRate);
        return std::nullopt;
    }
    info.length = (juce::int64) promised;
    return PcmHeader { info, layout };
}
} // namespace

// The stream must be seekable. Only the form type at byte 8 is checked, and the first tag alone
// decides whether sizes may come from 'ds64'.
std::optional<PcmHeader> parseWavHeader (juce::InputStream& stream, juce::String& problem)
{
    const auto fileBytes = stream.getTotalLength();
    unsigned char header[12];
    if (fileBytes < 12 || ! stream.setPosition (0) || ! readExactly (stream, header, 12) || ! isTag (header + 8, "WAVE"))
    {
        problem = "is not a WAV file";
        return std::nullopt;
    }
    const auto is64 = isTag (header, "RF64") || isTag (header, "BW64");

    std::optional<Fmt> fmt;
    std::optional<juce::uint64> ds64DataBytes;
    juce::int64 dataOffset = -1;
    juce::uint64 dataBytes = 0;
    SingleChunks places;

    // A chunk header needs 8 bytes, so a shorter tail after the last chunk is ignored.
    for (juce::int64 position = 12; position + 8 <= fileBytes;)
    {
        const auto chunkHeader = readChunkHeader (stream, position, false, problem);
        if (! chunkHeader)
            return std::nullopt;
        const auto* chunk = chunkHeader->tag;
        const auto size = chunkHeader->size;
        const auto body = chunkHeader->body, remaining = chunkHeader->remaining;
        // Once both the format and the audio are located, a cut chunk after them no longer
        // matters.
        const auto audioFound = fmt && dataOffset >= 0;

        const auto describesAudio = isTag (chunk, "data") || isTag (chunk, "fmt ") || (is64 && isTag (chunk, "ds64"));
        if (describesAudio && ! places.firstOf (chunk, position, problem))
            return std::nullopt;

        auto span = (juce::uint64) size; // the bytes of the body, without the pad byte
        if (isTag (chunk, "data"))
        {
            dataOffset = body;
            // In RF64/BW64, a 32-bit data size of 0xFFFFFFFF means "see 'ds64'". Without an
            // earlier 'ds64', the value itself is taken and checked later like any other size.
            dataBytes = (is64 && size == 0xFFFFFFFFu && ds64DataBytes) ? *ds64DataBytes : size;
            // The walk steps over the full data size, even past 4 GB, and is never cut to what
            // remains.
            span = dataBytes;
        }
        else if ((juce::int64) size > remaining)
        {
            if (audioFound)
                break; // a cut chunk after everything the audio needs: metadata, not needed
            problem = "ends inside its '" + tagText (chunk) + "' chunk, which claims " + juce::String (size) + " bytes where "
                    + juce::String (remaining) + " remain";
            return std::nullopt;
        }
        else if (isTag (chunk, "fmt ") || (isTag (chunk, "ds64") && is64))
        {
            // Only the first 64 bytes are read, since no field used lies beyond them. The rest of
            // a larger chunk is stepped over by the position arithmetic below.
            unsigned char bytes[64] = {};
            const auto wanted = (int) juce::jmin<std::uint32_t> (size, sizeof bytes);
            if (! readExactly (stream, bytes, wanted))
            {
                problem = "could not be read: a read error at byte " + juce::String (body);
                return std::nullopt;
            }
            if (isTag (chunk, "ds64"))
            {
                if (size < 24)
                {
                    problem = "has a 'ds64' chunk too short to hold its sizes";
                    return std::nullopt;
                }
                // 'ds64' holds the RIFF size at offset 0 and the data size at offset 8.
                ds64DataBytes = le64 (bytes + 8);
            }
            else
            {
                fmt = parseFmt (bytes, size, problem);
                if (! fmt)
                    return std::nullopt;
            }
        }

        // Chunks are padded to an even size. A data chunk's size may be a lie: it is checked
        // against the file once the format is known, and a walk that would pass the end stops.
        if (span >= (juce::uint64) remaining)
            break;
        // An odd body is followed by a pad byte. For example, a 5-byte body at 100 puts the next
        // chunk at 106.
        position = body + (juce::int64) span + (juce::int64) (span & 1u);
    }

    // Both checks come after the walk, because the two chunks may appear in either order.
    if (! fmt)
    {
        problem = "has no 'fmt ' chunk describing its audio";
        return std::nullopt;
    }
    if (dataOffset < 0)
    {
        problem = "has no 'data' chunk: it holds no audio";
        return std::nullopt;
    }
    return describeAudio (*fmt, dataOffset, dataBytes, fileBytes, problem);
}
} // namespace AudioFormats
