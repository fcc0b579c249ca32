/*
 * Turns the byte containers of uncompressed WAV or AIFF audio into float samples in ±1 and reads
 * them from a stream in bounded pieces. read seeks once to the requested frame, pulls interleaved
 * frames into a reused buffer at most 64 KiB at a time, and deinterleaves each channel through
 * decodeRun, which takes fast loops for common little-endian containers and falls back to
 * decodeSample for the rest. isDecodableContainer gives the encoding, size and depth combinations
 * these decoders accept.
 */
#include "tools/render/formats/PcmReader.h"

#include <cstring>

namespace AudioFormats
{
namespace
{
// Container bytes read as one unsigned number, most significant byte first.
std::uint64_t containerBits (const unsigned char* p, int count, bool bigEndian)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | p[bigEndian ? i : count - 1 - i];
    return value;
}

// Reads pieces of at most this many bytes, so a long read needs no large buffer.
constexpr int kPieceBytes = 1 << 16;
} // namespace

bool isDecodableContainer (PcmLayout::Encoding encoding, int bytesPerSample, int significantBits)
{
    switch (encoding)
    {
        case PcmLayout::Encoding::floatingPoint:
            return (bytesPerSample == 4 && significantBits == 32) || (bytesPerSample == 8 && significantBits == 64);
        case PcmLayout::Encoding::unsignedInt:
            return bytesPerSample == 1 && significantBits >= 1 && significantBits <= 8;
        case PcmLayout::Encoding::signedInt:
            return bytesPerSample >= 1 && bytesPerSample <= 4 && significantBits >= 1 && significantBits <= 8 * bytesPerSample;
    }
    return false;
}

float PcmReader::decodeSample (const unsigned char* p, const PcmLayout& layout)
{
    const auto bits = containerBits (p, layout.bytesPerSample, layout.bigEndian);

    if (layout.encoding == PcmLayout::Encoding::floatingPoint)
    {
        if (layout.bytesPerSample == 4)
        {
            const auto word = (std::uint32_t) bits;
            float value;
            std::memcpy (&value, &word, sizeof value);
            return value;
        }
        double value;
        // An 8-byte float is decoded as a double and then narrowed to float.
        std::memcpy (&value, &bits, sizeof value);
        return (float) value;
    }

    // The container's top bit lands on bit 31: any depth becomes a 32-bit signed sample.
    auto word = (std::uint32_t) (bits << (32 - 8 * layout.bytesPerSample));
    if (layout.encoding == PcmLayout::Encoding::unsignedInt)
        word ^= 0x80000000u;
    return (float) ((double) (std::int32_t) word * (1.0 / 2147483648.0));
}

void PcmReader::decodeRun (const unsigned char* in, int stride, float* out, int count, const PcmLayout& layout)
{
    // The common containers (little-endian 16-, 24- and 32-bit integers, 32-bit floats) in loops of
    // their own; each gives exactly what decodeSample gives, since scaling by a power of two and
    // rounding to float commute. Every other container goes sample by sample.
    const auto integer = layout.encoding == PcmLayout::Encoding::signedInt;
    if (! layout.bigEndian && integer && layout.bytesPerSample == 2)
    {
        for (int i = 0; i < count; ++i, in += stride)
            out[i] = (float) (std::int16_t) (in[0] | (in[1] << 8)) * (1.0f / 32768.0f);
    }
    else if (! layout.bigEndian && integer && layout.bytesPerSample == 3)
    {
        for (int i = 0; i < count; ++i, in += stride)
        {
            // The three bytes land on bits 8 to 31, the same alignment decodeSample's shift gives.
            const auto word = ((std::uint32_t) in[0] << 8) | ((std::uint32_t) in[1] << 16) | ((std::uint32_t) in[2] << 24);
            out[i] = (float) (std::int32_t) word * (1.0f / 2147483648.0f);
        }
    }
    else if (! layout.bigEndian && integer && layout.bytesPerSample == 4)
    {
        for (int i = 0; i < count; ++i, in += stride)
        {
            std::int32_t word;
            std::memcpy (&word, in, sizeof word);
            out[i] = (float) word * (1.0f / 2147483648.0f);
        }
    }
    else if (! layout.bigEndian && layout.encoding == PcmLayout::Encoding::floatingPoint && layout.bytesPerSample == 4)
    {
        for (int i = 0; i < count; ++i, in += stride)
            std::memcpy (out + i, in, sizeof (float));
    }
    else
    {
        for (int i = 0; i < count; ++i, in += stride)
            out[i] = decodeSample (in, layout);
    }
}

PcmReader::PcmReader (std::unique_ptr<juce::InputStream> source, const StreamInfo& info, const PcmLayout& pcm)
    : stream (std::move (source)), layout (pcm)
{
    streamInfo = info;
}

bool PcmReader::read (juce::AudioBuffer<float>& dest, int destStart, juce::int64 position, int numSamples)
{
    const auto channels = streamInfo.numChannels;
    if (position < 0 || numSamples < 0 || position + numSamples > streamInfo.length || dest.getNumChannels() < channels
        || destStart < 0 || destStart + numSamples > dest.getNumSamples())
        return fail ("was asked for samples it does not hold");

    const auto frameBytes = channels * layout.bytesPerSample;
    // At least one frame per piece even when a frame exceeds 64 KiB; stereo 24-bit frames of 6
    // bytes give 10922 frames, 65532 bytes.
    const auto framesPerPiece = juce::jmax (1, kPieceBytes / frameBytes);
    bytes.resize ((size_t) (framesPerPiece * frameBytes));

    // The requested frame's byte is its index times the frame size past the start of the data.
    if (! stream->setPosition (layout.dataOffset + position * frameBytes))
        return fail ("could not be read: seeking to byte " + juce::String (layout.dataOffset + position * frameBytes) + " failed");

    for (int done = 0; done < numSamples;)
    {
        const auto frames = juce::jmin (framesPerPiece, numSamples - done);
        const auto wanted = frames * frameBytes;
        const auto got = stream->read (bytes.data(), wanted);
        // got can be negative on an error, hence the jmax when reporting how far the read reached.
        if (got != wanted)
            return fail ("could not be read: a read error or an early end at byte "
                         + juce::String (layout.dataOffset + (position + done) * frameBytes + juce::jmax (0, got)));

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* out = dest.getWritePointer (ch, destStart + done);
            // Each channel starts ch containers into the frame and steps a whole frame per sample.
            decodeRun (bytes.data() + ch * layout.bytesPerSample, frameBytes, out, frames, layout);
        }
        done += frames;
    }
    return true;
}
} // namespace AudioFormats
