#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

// Whole audio files in and out through JUCE's WAV, AIFF and FLAC formats.
namespace AudioFileIO
{
struct Audio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
    juce::String formatName; // "WAV file", "AIFF file" or "FLAC file"
};

// Reads a mono or stereo file; on a problem returns nothing and says why in `error`.
std::optional<Audio> read (const juce::File& file, juce::String& error);

// Writes with the format the file's extension names and the source's bit depth, to a temporary
// name next to the target that is renamed over it only once complete.
bool write (const Audio& audio, const juce::File& file, juce::String& error);

bool isSupportedExtension (const juce::File& file);
} // namespace AudioFileIO
