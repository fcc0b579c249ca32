#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

// Audio files read as outside input: every size is checked against what the file holds, no
// metadata is parsed, and a file that promises more audio than it has fails instead of reading
// as silence.
namespace AudioFormats
{
struct StreamInfo
{
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 length = 0;  // sample frames the file really holds
    int bitsPerSample = 0;   // significant bits of each sample
    bool floatingPoint = false;
    juce::String formatName; // "WAV file", "AIFF file" or "FLAC file"
};

class SampleReader
{
public:
    virtual ~SampleReader() = default;

    const StreamInfo& info() const noexcept { return streamInfo; }

    // Reads frames [position, position + numSamples) into dest's first info().numChannels channels
    // at destStart, scaled to ±1. On failure returns false and problem() says what was found.
    virtual bool read (juce::AudioBuffer<float>& dest, int destStart, juce::int64 position, int numSamples) = 0;

    const juce::String& problem() const noexcept { return lastProblem; }

protected:
    bool fail (const juce::String& what)
    {
        lastProblem = what;
        return false;
    }

    StreamInfo streamInfo;
    juce::String lastProblem;
};

// Opens a WAV (RIFF, RF64 or BW64), AIFF, AIFF-C or FLAC stream, told apart by its first bytes.
// On a problem returns nothing and says what was found in `problem`, as a phrase that follows the
// file's name ("is truncated: ...").
std::unique_ptr<SampleReader> openSampleReader (std::unique_ptr<juce::InputStream> stream, juce::String& problem);
} // namespace AudioFormats
