#pragma once

#include "tools/render/plan/OutputFolder.h"
#include "tools/render/formats/CheckedFileOutputStream.h"
#include "tools/render/formats/SampleReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <filesystem>
#include <memory>
#include <optional>

// Audio files in and out, whole or in pieces: read by the checked readers in formats/, written
// through JUCE's WAV, AIFF and FLAC writers (and formats/' float AIFF-C writer) onto a stream whose
// every failure is seen.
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
    // Opens a regular file by its exact name. On a problem returns nothing and says why in `error`.
    static std::unique_ptr<Reader> open (const std::filesystem::path& file, juce::String& error);

    // The same on any stream; `name` stands for it in messages.
    static std::unique_ptr<Reader> open (std::unique_ptr<juce::InputStream> stream, const juce::String& name, juce::String& error);

    const Format& format() const noexcept { return info; }
    int numChannels() const noexcept { return reader->info().numChannels; }
    int length() const noexcept { return (int) reader->info().length; }

    // Reads samples [position, position + numSamples) into dest at destStart. On failure says
    // what was found in error().
    bool read (juce::AudioBuffer<float>& dest, int destStart, int position, int numSamples);
    juce::String error() const;

private:
    Reader (std::unique_ptr<AudioFormats::SampleReader> r, Format f, juce::String n)
        : reader (std::move (r)), info (std::move (f)), name (std::move (n)) {}

    std::unique_ptr<AudioFormats::SampleReader> reader;
    Format info;
    juce::String name;
};

// A file written in pieces to a temporary name next to the target, renamed over the target only
// by finish(); destroyed unfinished, it leaves nothing behind.
class Writer
{
public:
    // Writes `name` in `folder`. The name's extension names the format; the depth is the smallest
    // the format can write that holds every bit of `format`'s (12 bits are written as 16).
    // Floating-point audio is written as 32-bit float to WAV and AIFF (AIFF-C), and as FLAC's
    // deepest integers, where it may clip.
    static std::unique_ptr<Writer> open (std::shared_ptr<const OutputFolder> folder, const std::filesystem::path& name,
                                         const Format& format, int numChannels, juce::String& error);

    // The same in the folder `file` names, which must exist.
    static std::unique_ptr<Writer> open (const std::filesystem::path& file, const Format& format, int numChannels, juce::String& error);
    ~Writer();

    bool write (const juce::AudioBuffer<float>& source, int start, int numSamples);
    bool finish (juce::String& error);

    // Why a write failed, naming the file: the system's reason when the file underneath failed.
    juce::String error() const;

    // Nothing, or what writing changed: samples past full scale clipped by an integer format.
    juce::String warning() const;

private:
    using StreamStatus = AudioFormats::CheckedFileOutputStream::Status;
    Writer (std::shared_ptr<const OutputFolder> folder, std::filesystem::path name, std::filesystem::path partialName,
            std::unique_ptr<juce::AudioFormatWriter> w, std::shared_ptr<StreamStatus> s);

    std::shared_ptr<const OutputFolder> folder;
    std::filesystem::path name, partialName; // in the folder

    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::shared_ptr<StreamStatus> streamStatus; // every failure of the file underneath
    bool failed = false;
    juce::String formatName;
    int bitsPerSample;
    juce::int64 clippedSamples = 0;
    float peak = 0.0f; // of every sample written
};

// Reads a whole mono or stereo file; on a problem returns nothing and says why in `error`.
std::optional<Audio> read (const std::filesystem::path& file, juce::String& error);
std::optional<Audio> read (const juce::File& file, juce::String& error);

// Writes a whole file as Writer does.
bool write (const Audio& audio, const std::filesystem::path& file, juce::String& error);
bool write (const Audio& audio, const juce::File& file, juce::String& error);

// True for a name ending in .wav, .aif, .aiff or .flac, in any letter case.
bool isSupportedExtension (const std::filesystem::path& file);
} // namespace AudioFileIO
