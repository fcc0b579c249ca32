#include "tools/render/AudioFileIO.h"

namespace AudioFileIO
{
namespace
{
juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager manager;
    static const bool registered = []
    {
        manager.registerFormat (new juce::WavAudioFormat(), true);
        manager.registerFormat (new juce::AiffAudioFormat(), false);
        manager.registerFormat (new juce::FlacAudioFormat(), false);
        return true;
    }();
    juce::ignoreUnused (registered);
    return manager;
}

std::mutex& formatsMutex()
{
    static std::mutex m;
    return m;
}

juce::AudioFormat* formatFor (const juce::File& file)
{
    const std::lock_guard<std::mutex> lock (formatsMutex());
    return formats().findFormatForFileExtension (file.getFileExtension());
}

// The nearest depth a format can write: FLAC stops at 24 bits, float data needs 32.
int writableBitDepth (juce::AudioFormat& format, const Audio& audio)
{
    auto depths = format.getPossibleBitDepths();
    const auto wanted = audio.floatingPoint ? 32 : audio.bitsPerSample;
    if (depths.contains (wanted))
        return wanted;

    int best = depths.isEmpty() ? 16 : depths[0];
    for (auto d : depths)
        if (d <= wanted && d > best)
            best = d;
    return best;
}
} // namespace

bool isSupportedExtension (const juce::File& file) { return formatFor (file) != nullptr; }

std::optional<Audio> read (const juce::File& file, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "cannot read '" + file.getFullPathName() + "': no such file";
        return std::nullopt;
    }

    auto* format = formatFor (file);
    auto stream = file.createInputStream();
    if (stream == nullptr)
    {
        error = "cannot read '" + file.getFullPathName() + "': permission denied or not a file";
        return std::nullopt;
    }
    if (format == nullptr)
    {
        error = "'" + file.getFullPathName() + "' is not a WAV, AIFF or FLAC file";
        return std::nullopt;
    }

    // WAV and AIFF are converted straight from a mapping of the file (no read calls, no copy).
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped { format->createMemoryMappedReader (file) };
        mapped != nullptr && mapped->mapEntireFile())
        reader = std::move (mapped);
    else
        reader.reset (format->createReaderFor (stream.release(), true));

    if (reader == nullptr)
    {
        error = "'" + file.getFullPathName() + "' is not a readable " + format->getFormatName();
        return std::nullopt;
    }

    const auto channels = (int) reader->numChannels;
    if (channels < 1 || channels > 2)
    {
        error = "'" + file.getFullPathName() + "' has " + juce::String (channels) + " channels; only mono and stereo are supported";
        return std::nullopt;
    }
    if (reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0)
    {
        error = "'" + file.getFullPathName() + "' has a sample rate of " + juce::String (reader->sampleRate) + " Hz; 8 kHz to 384 kHz are supported";
        return std::nullopt;
    }
    if (reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max() - 65536)
    {
        error = "'" + file.getFullPathName() + "' is too long";
        return std::nullopt;
    }

    Audio audio;
    audio.sampleRate = reader->sampleRate;
    audio.bitsPerSample = (int) reader->bitsPerSample;
    audio.floatingPoint = reader->usesFloatingPointData;
    audio.formatName = format->getFormatName();
    audio.samples.setSize (channels, (int) reader->lengthInSamples);
    if (! reader->read (&audio.samples, 0, audio.samples.getNumSamples(), 0, true, true))
    {
        error = "'" + file.getFullPathName() + "' could not be read to its end";
        return std::nullopt;
    }
    return audio;
}

bool write (const Audio& audio, const juce::File& file, juce::String& error)
{
    auto* format = formatFor (file);
    if (format == nullptr)
    {
        error = "cannot write '" + file.getFullPathName() + "': the name must end in .wav, .aif, .aiff or .flac";
        return false;
    }

    const auto partial = file.getSiblingFile ("." + file.getFileName() + ".partial-" + juce::String (juce::Random::getSystemRandom().nextInt64() & 0xffffff));
    {
        auto stream = partial.createOutputStream();
        if (stream == nullptr || stream->failedToOpen())
        {
            error = "cannot write '" + file.getFullPathName() + "': the folder is missing or not writable";
            return false;
        }

        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
            stream.get(), audio.sampleRate, (unsigned int) audio.samples.getNumChannels(), writableBitDepth (*format, audio), {}, 0));
        if (writer == nullptr)
        {
            stream.reset();
            partial.deleteFile();
            error = "cannot write '" + file.getFullPathName() + "' as " + format->getFormatName() + " at this rate and depth";
            return false;
        }
        stream.release(); // the writer owns it now

        // Destroying the writer finishes the file (headers, FLAC's final frame).
        const auto ok = writer->writeFromAudioSampleBuffer (audio.samples, 0, audio.samples.getNumSamples());
        writer.reset();
        if (! ok)
        {
            partial.deleteFile();
            error = "cannot write '" + file.getFullPathName() + "': the disk may be full";
            return false;
        }
    }

    if (! partial.moveFileTo (file))
    {
        partial.deleteFile();
        error = "cannot write '" + file.getFullPathName() + "': renaming the finished file failed";
        return false;
    }
    return true;
}
} // namespace AudioFileIO
