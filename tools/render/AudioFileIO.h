#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

// Audio files in and out through JUCE's WAV, AIFF and FLAC formats: whole, or in pieces.
namespace AudioFileIO
{
// What a file holds besides its samples; an output keeps these of its input.
struct Format
{
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
    juce::String formatName; // "WAV file", "AIFF file" or "FLAC file"
};

struct Audio : Format
{
    juce::AudioBuffer<float> samples;
};

// A mono or stereo file opened for reading in pieces.
class Reader
{
public:
    // On a problem returns nothing and says why in `error`.
    static std::unique_ptr<Reader> open (const juce::File& file, juce::String& error);

    const Format& format() const noexcept { return info; }
    int numChannels() const noexcept { return (int) reader->numChannels; }
    int length() const noexcept { return (int) reader->lengthInSamples; }

    // Reads samples [position, position + numSamples) into dest at destStart.
    bool read (juce::AudioBuffer<float>& dest, int destStart, int position, int numSamples);

private:
    Reader (std::unique_ptr<juce::AudioFormatReader> r, Format f) : reader (std::move (r)), info (std::move (f)) {}

    std::unique_ptr<juce::AudioFormatReader> reader;
    Format info;
};

// A file written in pieces to a temporary name next to the target, renamed over the target only
// by finish(); destroyed unfinished, it leaves nothing behind.
class Writer
{
public:
    // The file's extension names the format; the depth is the nearest the format can write.
    static std::unique_ptr<Writer> open (const juce::File& file, const Format& format, int numChannels, juce::String& error);
    ~Writer();

    bool write (const juce::AudioBuffer<float>& source, int start, int numSamples);
    bool finish (juce::String& error);

private:
    Writer (juce::File target, juce::File partial, std::unique_ptr<juce::AudioFormatWriter> w);

    juce::File target, partial;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    bool failed = false;
};

// Reads a whole mono or stereo file; on a problem returns nothing and says why in `error`.
std::optional<Audio> read (const juce::File& file, juce::String& error);

// Writes a whole file as Writer does.
bool write (const Audio& audio, const juce::File& file, juce::String& error);

bool isSupportedExtension (const juce::File& file);
} // namespace AudioFileIO
