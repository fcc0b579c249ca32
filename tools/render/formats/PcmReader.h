#pragma once

#include "tools/render/formats/SampleReader.h"

#include <vector>

namespace AudioFormats
{
// Where and how uncompressed samples sit in a WAV or AIFF file. Each sample fills a container
// of whole bytes with its significant bits at the top (a 12-bit sample in 16 bits, 20 in 24),
// which is how both formats store depths that are not a multiple of eight.
struct PcmLayout
{
    enum class Encoding
    {
        unsignedInt, // 8-bit WAV
        signedInt,
        floatingPoint
    };

    Encoding encoding = Encoding::signedInt;
    bool bigEndian = false;
    int bytesPerSample = 2;
    juce::int64 dataOffset = 0; // first byte of the first frame
};

// Reads sample frames laid out as PcmLayout says, with every read checked: a read error or an end
// before the promised bytes fails the read rather than leaving silence.
class PcmReader final : public SampleReader
{
public:
    PcmReader (std::unique_ptr<juce::InputStream> source, const StreamInfo& info, const PcmLayout& layout);

    bool read (juce::AudioBuffer<float>& dest, int destStart, juce::int64 position, int numSamples) override;

    // Decodes one container of `layout`'s kind to ±1: the plain form.
    static float decodeSample (const unsigned char* bytes, const PcmLayout& layout);

    // Decodes `count` containers `stride` bytes apart, exactly as decodeSample would, in bulk.
    static void decodeRun (const unsigned char* in, int stride, float* out, int count, const PcmLayout& layout);

private:
    std::unique_ptr<juce::InputStream> stream;
    PcmLayout layout;
    std::vector<unsigned char> bytes;
};

// The largest container the formats define for each encoding: 4 bytes for integers, 8 for floats.
bool isDecodableContainer (PcmLayout::Encoding encoding, int bytesPerSample, int significantBits);
} // namespace AudioFormats
