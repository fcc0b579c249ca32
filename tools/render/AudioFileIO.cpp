/*
 * Reads and writes WAV, AIFF and FLAC files through one shared JUCE format manager, choosing the
 * format by file extension. Reader::open checks existence, format, channel count, sample rate and
 * length before handing out a reader, and read() builds on it to load a whole file into Audio.
 * Writer::open writes into a hidden sibling file; write() records any failure, and finish() closes
 * that file and moves it onto the target. A Writer dropped before finish() deletes its partial
 * file. The whole-file write() is one open, one write and one finish.
 */
#include "tools/render/AudioFileIO.h"

namespace AudioFileIO
{
namespace
{
// Built on the first call; the static initialiser registers the three formats once, with WAV as
// the default.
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

// A single mutex that serialises lookups in the shared manager.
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
int writableBitDepth (juce::AudioFormat& format, const Format& audio)
{
    // Returns the wanted depth if the format offers it. Otherwise it returns the largest offered
    // depth below the wanted one, or the first offered depth if none lies below, or 16 if the list
    // is empty. For example, offered {16, 24} with 32-bit float wanted gives 24.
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

std::unique_ptr<Reader> Reader::open (const juce::File& file, juce::String& error)
{
    // The stream is opened before the format is checked, so a file that cannot be read is reported
    // as such even when its extension is foreign.
    if (! file.existsAsFile())
    {
        error = "cannot read '" + file.getFullPathName() + "': no such file";
        return nullptr;
    }

    auto* format = formatFor (file);
    auto stream = file.createInputStream();
    if (stream == nullptr)
    {
        error = "cannot read '" + file.getFullPathName() + "': permission denied or not a file";
        return nullptr;
    }
    if (format == nullptr)
    {
        error = "'" + file.getFullPathName() + "' is not a WAV, AIFF or FLAC file";
        return nullptr;
    }

    // Passing true hands the stream to the reader, hence release().
    std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.release(), true));
    if (reader == nullptr)
    {
        error = "'" + file.getFullPathName() + "' is not a readable " + format->getFormatName();
        return nullptr;
    }

    const auto channels = (int) reader->numChannels;
    if (channels < 1 || channels > 2)
    {
        error = "'" + file.getFullPathName() + "' has " + juce::String (channels) + " channels; only mono and stereo are supported";
        return nullptr;
    }
    if (reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0)
    {
        error = "'" + file.getFullPathName() + "' has a sample rate of " + juce::String (reader->sampleRate) + " Hz; 8 kHz to 384 kHz are supported";
        return nullptr;
    }
    // The length must fit an int with 65536 samples to spare, because length() casts it to int.
    if (reader->lengthInSamples < 0 || reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max() - 65536)
    {
        error = "'" + file.getFullPathName() + "' is too long";
        return nullptr;
    }

    Format info;
    info.sampleRate = reader->sampleRate;
    info.bitsPerSample = (int) reader->bitsPerSample;
    info.floatingPoint = reader->usesFloatingPointData;
    info.formatName = format->getFormatName();
    return std::unique_ptr<Reader> (new Reader (std::move (reader), std::move (info)));
}

bool Reader::read (juce::AudioBuffer<float>& dest, int destStart, int position, int numSamples)
{
    // Reads from both reader channels; position is the offset in the file, destStart the offset in
    // dest.
    return reader->read (&dest, destStart, numSamples, position, true, true);
}

Writer::Writer (juce::File targetFile, juce::File partialFile, std::unique_ptr<juce::AudioFormatWriter> w)
    : target (std::move (targetFile)), partial (std::move (partialFile)), writer (std::move (w))
{
}

Writer::~Writer()
{
    // A writer still held means finish() never ran, so it is closed and the partial file removed.
    if (writer != nullptr)
    {
        writer.reset();
        partial.deleteFile();
    }
}

std::unique_ptr<Writer> Writer::open (const juce::File& file, const Format& format, int numChannels, juce::String& error)
{
    auto* audioFormat = formatFor (file);
    if (audioFormat == nullptr)
    {
        error = "cannot write '" + file.getFullPathName() + "': the name must end in .wav, .aif, .aiff or .flac";
        return nullptr;
    }

    // A hidden sibling named '.<name>.partial-' plus a random number below 2^24, so finishing is a
    // move within one folder and parallel writers seldom share a name.
    auto partial = file.getSiblingFile ("." + file.getFileName() + ".partial-" + juce::String (juce::Random::getSystemRandom().nextInt64() & 0xffffff));
    auto stream = partial.createOutputStream (1 << 16);
    if (stream == nullptr || stream->failedToOpen())
    {
        error = "cannot write '" + file.getFullPathName() + "': the folder is missing or not writable";
        return nullptr;
    }

    std::unique_ptr<juce::AudioFormatWriter> writer (audioFormat->createWriterFor (
        stream.get(), format.sampleRate, (unsigned int) numChannels, writableBitDepth (*audioFormat, format), {}, 0));
    if (writer == nullptr)
    {
        // On this path the stream still belongs here, so it is closed before the file is deleted.
        stream.reset();
        partial.deleteFile();
        error = "cannot write '" + file.getFullPathName() + "' as " + audioFormat->getFormatName() + " at this rate and depth";
        return nullptr;
    }
    stream.release(); // the writer owns it now
    return std::unique_ptr<Writer> (new Writer (file, std::move (partial), std::move (writer)));
}

bool Writer::write (const juce::AudioBuffer<float>& source, int start, int numSamples)
{
    // Once a write fails, the flag stays set and the short-circuit skips any later writes.
    failed = failed || ! writer->writeFromAudioSampleBuffer (source, start, numSamples);
    return ! failed;
}

bool Writer::finish (juce::String& error)
{
    // Destroying the writer finishes the file (headers, FLAC's final frame).
    writer.reset();
    // The target is touched only if every write succeeded; otherwise the partial file is removed.
    if (failed)
    {
        partial.deleteFile();
        error = "cannot write '" + target.getFullPathName() + "': the disk may be full";
        return false;
    }
    if (! partial.moveFileTo (target))
    {
        partial.deleteFile();
        error = "cannot write '" + target.getFullPathName() + "': renaming the finished file failed";
        return false;
    }
    return true;
}

std::optional<Audio> read (const juce::File& file, juce::String& error)
{
    auto reader = Reader::open (file, error);
    if (reader == nullptr)
        return std::nullopt;

    Audio audio;
    // Copies just the Format part of Audio from the reader; the samples are sized next.
    static_cast<Format&> (audio) = reader->format();
    audio.samples.setSize (reader->numChannels(), reader->length());
    if (! reader->read (audio.samples, 0, 0, audio.samples.getNumSamples()))
    {
        error = "'" + file.getFullPathName() + "' could not be read to its end";
        return std::nullopt;
    }
    return audio;
}

bool write (const Audio& audio, const juce::File& file, juce::String& error)
{
    auto writer = Writer::open (file, audio, audio.samples.getNumChannels(), error);
    if (writer == nullptr)
        return false;
    // The result is not checked here, because a failure sets the flag that finish() reports.
    writer->write (audio.samples, 0, audio.samples.getNumSamples());
    return writer->finish (error);
}
} // namespace AudioFileIO
