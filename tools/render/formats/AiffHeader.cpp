/*
 * Parses the header of an AIFF or AIFF-C file from a stream into a PcmHeader that says how to read
 * its samples and where they start. It checks the FORM header, then walks the chunks in order,
 * taking the format from 'COMM' and the extent of the audio from 'SSND'. SingleChunks refuses a
 * second copy of either chunk. The COMM fields are then checked in turn: the compression type is
 * mapped to a PcmLayout, and the channel count, the sample depth and the frames the sound data
 * really holds are tested. Every refusal sets `problem` to a phrase that follows the file's name
 * and returns nothing.
 */
#include "tools/render/formats/ByteFields.h"
#include "tools/render/formats/ContainerHeaders.h"

#include <cmath>

namespace AudioFormats
{
namespace
{
using namespace ByteFields;

// The sample rate's 80-bit extended float; nothing for infinities, NaNs and unnormal numbers.
std::optional<double> extendedToDouble (const unsigned char* p)
{
    // The top bit of the first two bytes is the sign and the other 15 are the exponent, biased by
    // 16383; the 64-bit mantissa has its integer bit explicit at bit 63.
    const auto exponent = (int) (be16 (p) & 0x7FFFu);
    const auto mantissa = be64 (p + 2);
    // A clear integer bit also catches a zero mantissa, so a rate of 0 is refused here. For
    // example, 44100 Hz is exponent 0x400E (16398) with mantissa 0xAC44 shifted up 48 bits: ldexp
    // scales by 2^(16398 - 16383 - 63) = 2^-48, which gives 0xAC44 = 44100.
    if ((p[0] & 0x80) != 0 || exponent == 0x7FFF || (mantissa >> 63) == 0)
        return std::nullopt;
    return std::ldexp ((double) mantissa, exponent - 16383 - 63);
}

// The compression defaults to "NONE", so a plain AIFF file, whose COMM has no type field, reads as
// big-endian integers.
struct Comm
{
    int channels = 0, bits = 0;
    juce::int64 frames = 0;
    double sampleRate = 0.0;
    char compression[4] = { 'N', 'O', 'N', 'E' };
};

// What an AIFF-C compression type means for reading, or false when it is not plain samples.
bool layoutForCompression (const char* type, int bits, PcmLayout& layout, int& significantBits)
{
    const auto is = [type] (const char* tag) { return std::memcmp (type, tag, 4) == 0; };
    layout.encoding = PcmLayout::Encoding::signedInt;
    layout.bigEndian = true;
    // Declared bits are rounded up to whole bytes, so 12 bits are 2 bytes holding 12 significant
    // bits, and 24 bits are 3 bytes.
    layout.bytesPerSample = (bits + 7) / 8;
    significantBits = bits;

    if (is ("NONE") || is ("twos"))
        return true;
    if (is ("sowt"))
    {
        layout.bigEndian = false;
        return true;
    }
    // These types fix the width themselves and ignore the COMM bit count.
    if (is ("in24") || is ("in32"))
    {
        layout.bytesPerSample = is ("in24") ? 3 : 4;
        significantBits = 8 * layout.bytesPerSample;
        return true;
    }
    // Lower- and upper-case float tags are both accepted; their width comes from the tag alone.
    if (is ("fl32") || is ("FL32") || is ("fl64") || is ("FL64"))
    {
        layout.encoding = PcmLayout::Encoding::floatingPoint;
        layout.bytesPerSample = (is ("fl32") || is ("FL32")) ? 4 : 8;
        significantBits = 8 * layout.bytesPerSample;
        return true;
    }
    return false;
}
} // namespace

std::optional<PcmHeader> parseAiffHeader (juce::InputStream& stream, juce::String& problem)
{
    const auto fileBytes = stream.getTotalLength();
    unsigned char header[12];
    if (fileBytes < 12 || ! stream.setPosition (0) || ! readExactly (stream, header, 12) || ! isTag (header, "FORM")
        || ! (isTag (header + 8, "AIFF") || isTag (header + 8, "AIFC")))
    {
        problem = "is not an AIFF file";
        return std::nullopt;
    }
    const auto isAifc = isTag (header + 8, "AIFC");

    std::optional<Comm> comm;
    juce::int64 soundStart = -1, soundEnd = -1;
    SingleChunks places;

    // The walk stops once fewer than 8 bytes are left for another chunk header, so trailing bytes
    // are ignored.
    for (juce::int64 position = 12; position + 8 <= fileBytes;)
    {
        const auto chunkHeader = readChunkHeader (stream, position, true, problem);
        if (! chunkHeader)
            return std::nullopt;
        const auto* chunk = chunkHeader->tag;
        const auto size = chunkHeader->size;
        const auto body = chunkHeader->body, remaining = chunkHeader->remaining;

        if ((isTag (chunk, "COMM") || isTag (chunk, "SSND")) && ! places.firstOf (chunk, position, problem))
            return std::nullopt;

        if (isTag (chunk, "SSND"))
        {
            // The sound data may claim more than the file holds; the frames it must hold are
            // checked against what is really there below.
            unsigned char offsets[8];
            // The first 4 bytes of the SSND body are the offset to the first sample frame, which
            // soundStart skips. soundEnd is clamped to the file, so a body at 100 with offset 0
            // and size 10008 in a 5000-byte file gives soundStart 108 and soundEnd 5000.
            if (size < 8 || remaining < 8 || ! readExactly (stream, offsets, 8))
            {
                problem = "has a 'SSND' chunk too short to hold any audio";
                return std::nullopt;
            }
            soundStart = body + 8 + (juce::int64) be32 (offsets);
            soundEnd = juce::jmin (fileBytes, body + (juce::int64) size);
        }
        else if ((juce::int64) size > remaining)
        {
            // This needs both COMM and SSND already seen; a cut chunk before either of them is an
            // error.
            if (comm && soundStart >= 0)
                break; // a cut chunk after everything the audio needs: metadata, not needed
            problem = "ends inside its '" + tagText (chunk) + "' chunk, which claims " + juce::String (size) + " bytes where "
                    + juce::String (remaining) + " remain";
            return std::nullopt;
        }
        else if (isTag (chunk, "COMM"))
        {
            unsigned char bytes[22] = {};
            // The AIFF-C COMM adds the 4-byte compression type after the 18 bytes that plain AIFF
            // has.
            const auto needed = isAifc ? 22u : 18u;
            if (size < needed || ! readExactly (stream, bytes, (int) needed))
            {
                problem = "has a 'COMM' chunk too short to describe its audio";
                return std::nullopt;
            }
            Comm c;
            c.channels = (int) be16 (bytes);
            c.frames = (juce::int64) be32 (bytes + 2);
            // The depth is read as signed 16 bits, so any value above 32767 becomes negative.
            c.bits = (int) (std::int16_t) be16 (bytes + 6);
            const auto rate = extendedToDouble (bytes + 8);
            if (! rate)
            {
                problem = "declares a sample rate that is not a number";
                return std::nullopt;
            }
            c.sampleRate = *rate;
            if (isAifc)
                std::memcpy (c.compression, bytes + 18, 4);
            comm = c;
        }
        // Chunk bodies are padded to an even length: a 7-byte body at 20 puts the next header at
        // 28.
        position = body + (juce::int64) size + (size & 1u);
    }

    if (! comm)
    {
        problem = "has no 'COMM' chunk describing its audio";
        return std::nullopt;
    }

    PcmLayout layout;
    int significantBits = 0;
    if (! layoutForCompression (comm->compression, comm->bits, layout, significantBits))
    {
        problem = "holds compressed audio (AIFF-C type '" + tagText (reinterpret_cast<const unsigned char*> (comm->compression))
                + "'), which zd9-render does not read; uncompressed and floating-point AIFF are read";
        return std::nullopt;
    }
    if (comm->channels < 1)
    {
        problem = "declares no channels";
        return std::nullopt;
    }
    if (! isDecodableContainer (layout.encoding, layout.bytesPerSample, significantBits))
    {
        problem = "declares " + juce::String (comm->bits) + "-bit samples, which AIFF does not define";
        return std::nullopt;
    }

    StreamInfo info;
    info.formatName = "AIFF file";
    info.sampleRate = comm->sampleRate;
    info.numChannels = comm->channels;
    info.bitsPerSample = significantBits;
    info.floatingPoint = layout.encoding == PcmLayout::Encoding::floatingPoint;

    // This counts the whole frames between soundStart and soundEnd. Stereo 16-bit frames take 4
    // bytes, so 10000 bytes hold 2500 frames, and a COMM claiming 3000 is refused. Claiming fewer
    // than are held is accepted, and the extra bytes go unread.
    const auto frameBytes = (juce::int64) comm->channels * layout.bytesPerSample;
    const auto held = soundStart < 0 ? 0 : juce::jmax<juce::int64> (0, soundEnd - soundStart) / frameBytes;
    if (comm->frames > held)
    {
        problem = soundStart < 0 ? juce::String ("has no 'SSND' chunk: its audio is missing")
                                 : describeTruncation ("'COMM' chunk", (juce::uint64) comm->frames, held, info.sampleRate);
        return std::nullopt;
    }
    // soundStart is negative only when there is no SSND, which gets this far only if COMM declares
    // 0 frames; the offset is then 0.
    layout.dataOffset = juce::jmax<juce::int64> (soundStart, 0);
    info.length = comm->frames;
    return PcmHeader { info, layout };
}
} // namespace AudioFormats
