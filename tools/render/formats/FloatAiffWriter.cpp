#include "tools/render/formats/FloatAiffWriter.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace AudioFormats
{
namespace
{
using Bytes = std::vector<unsigned char>;

void appendBigEndian (Bytes& b, std::uint64_t value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        b.push_back ((unsigned char) (value >> (8 * i)));
}

void appendTag (Bytes& b, const char* tag) { b.insert (b.end(), tag, tag + 4); }

// The sample rate as the 80-bit extended float AIFF stores, exactly: a double's 53 bits fit the
// 64-bit mantissa.
void appendExtended (Bytes& b, double value)
{
    int exponent = 0;
    const auto mantissa = std::frexp (value, &exponent); // value = mantissa * 2^exponent, mantissa in [0.5, 1)
    appendBigEndian (b, (std::uint64_t) (16382 + exponent), 2);
    appendBigEndian (b, (std::uint64_t) std::ldexp (mantissa, 64), 8);
}

constexpr std::uint32_t kAifcVersion1 = 0xA2805140;

// A Pascal string of odd length, so with its count byte it needs no pad byte.
constexpr char kCompressionName[] = "32-bit floating point";
static_assert ((sizeof kCompressionName - 1) % 2 == 1);

constexpr std::uint32_t kCommBytes = 18 + 4 + 1 + (std::uint32_t) (sizeof kCompressionName - 1);
constexpr std::uint32_t kHeaderBytes = 12 + 12 + 8 + kCommBytes + 16; // FORM, FVER, COMM, the SSND header

// FORM's size counts everything after its own 8 bytes and must fit 32 bits.
constexpr juce::uint64 kMaxAudioBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);
} // namespace

FloatAiffWriter::FloatAiffWriter (juce::OutputStream* destination, double rate, unsigned int channels)
    : juce::AudioFormatWriter (destination, "AIFF file", rate, channels, 32)
{
    usesFloatingPointData = true;
    headerPosition = output->getPosition();
    writeHeader();
}

FloatAiffWriter::~FloatAiffWriter() { writeHeader(); }

void FloatAiffWriter::writeHeader()
{
    const auto frames = audioBytes / (4 * (juce::uint64) numChannels);
    Bytes b;
    appendTag (b, "FORM");
    appendBigEndian (b, kHeaderBytes - 8 + audioBytes, 4);
    appendTag (b, "AIFC");

    appendTag (b, "FVER");
    appendBigEndian (b, 4, 4);
    appendBigEndian (b, kAifcVersion1, 4);

    appendTag (b, "COMM");
    appendBigEndian (b, kCommBytes, 4);
    appendBigEndian (b, numChannels, 2);
    appendBigEndian (b, frames, 4);
    appendBigEndian (b, 32, 2);
    appendExtended (b, sampleRate);
    appendTag (b, "fl32");
    b.push_back ((unsigned char) (sizeof kCompressionName - 1));
    b.insert (b.end(), kCompressionName, kCompressionName + sizeof kCompressionName - 1);

    appendTag (b, "SSND");
    appendBigEndian (b, 8 + audioBytes, 4);
    appendBigEndian (b, 0, 4); // offset
    appendBigEndian (b, 0, 4); // block size
    jassert (b.size() == kHeaderBytes);

    // The stream keeps any failure for its owner to see; a header that cannot be written fails the file.
    if (! output->setPosition (headerPosition) || ! output->write (b.data(), b.size()))
        failed = true;
}

bool FloatAiffWriter::write (const int** samples, int numSamples)
{
    const auto channels = (size_t) numChannels;
    const auto count = (juce::uint64) numSamples * channels * 4;
    if (failed || numSamples < 0 || audioBytes + count > kMaxAudioBytes)
    {
        failed = true;
        return false;
    }

    // The channel list ends early at a null pointer; the channels past it are silent.
    std::vector<const float*> source (channels, nullptr);
    for (size_t ch = 0; ch < channels && samples[ch] != nullptr; ++ch)
        source[ch] = reinterpret_cast<const float*> (samples[ch]);

    bytes.resize ((size_t) count);
    auto* out = bytes.data();
    for (int i = 0; i < numSamples; ++i)
        for (size_t ch = 0; ch < channels; ++ch, out += 4)
        {
            const auto value = source[ch] != nullptr ? source[ch][i] : 0.0f;
            std::uint32_t word;
            std::memcpy (&word, &value, sizeof word);
            for (int k = 0; k < 4; ++k)
                out[k] = (unsigned char) (word >> (24 - 8 * k));
        }

    if (! output->write (bytes.data(), bytes.size()))
    {
        failed = true;
        return false;
    }
    audioBytes += count;
    return true;
}
} // namespace AudioFormats
