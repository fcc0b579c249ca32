#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace AudioFormats
{
// Writes 32-bit floating-point AIFF-C (compression type 'fl32'), which JUCE's AIFF writer does
// not: floating-point input keeps its headroom in an AIFF output instead of being clipped to
// integers. The header goes first with the sizes of an empty file and is written again with the
// real ones when the writer is destroyed; AIFF's sizes are 32 bits, so a write that would pass
// them fails.
class FloatAiffWriter final : public juce::AudioFormatWriter
{
public:
    // Takes ownership of `destination`, which must be able to seek back to its start.
    FloatAiffWriter (juce::OutputStream* destination, double sampleRate, unsigned int numChannels);
    ~FloatAiffWriter() override;

    // `samples` are float channels, as JUCE hands them to a floating-point writer.
    bool write (const int** samples, int numSamples) override;

private:
    void writeHeader();

    juce::int64 headerPosition = 0;
    juce::uint64 audioBytes = 0;
    bool failed = false;
    std::vector<unsigned char> bytes; // one write's samples, big-endian
};
} // namespace AudioFormats
