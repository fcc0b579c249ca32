/*
 * Reads and writes mono and stereo audio files. A Reader wraps an AudioFormats::SampleReader and
 * refuses channel counts, rates and lengths the renderer does not handle. A Writer writes through
 * a JUCE writer onto a CheckedFileOutputStream whose shared Status records every failure of the
 * file underneath. It writes into a new hidden partial file beside the target and renames that
 * file over the target only in finish(); if it is destroyed before then, it deletes the partial
 * file. The whole-file read() and write() functions are built from these two classes, and the one
 * shared format manager is looked up under a mutex.
 */
#include "tools/render/formats/AudioFileIO.h"

#include "tools/render/files/FilePaths.h"
#include "tools/render/files/PathText.h"
#include "common/RegularFile.h"
#include "tools/render/formats/FloatAiffWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace AudioFileIO
{
namespace
{
// The manager is built and its formats registered once, on the first call; WAV is registered as
// the default format.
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

// The extension's bytes, lower-cased: a name need not be text, its extension must be ASCII.
std::string extensionOf (const std::filesystem::path& file)
{
    const auto suffix = file.extension(); // held: a loop over a temporary's native() would dangle
    std::string extension;
    // Upper-case ASCII is lowered and every other non-ASCII unit becomes '?', so ".WAV" becomes
    // ".wav". A name with non-ASCII bytes in its extension (negative as signed char) can never
    // match a supported extension.
    for (const auto unit : suffix.native())
        extension.push_back (unit >= 'A' && unit <= 'Z' ? (char) (unit - 'A' + 'a') : unit > 0 && unit < 0x80 ? (char) unit : '?');
    return extension;
}

juce::AudioFormat* formatFor (const std::filesystem::path& file)
{
    const auto extension = extensionOf (file);
    // Only these four extensions reach the shared manager; any other name returns before the lock
    // is taken.
    if (extension != ".wav" && extension != ".aif" && extension != ".aiff" && extension != ".flac")
        return nullptr;
    const std::lock_guard<std::mutex> lock (formatsMutex());
    return formats().findFormatForFileExtension (extension);
}

// The smallest depth a format can write that holds the input's samples whole; float data needs 32.
int writableBitDepth (juce::AudioFormat& format, const Format& audio)
{
    // A 24-bit input to a format offering 8, 16 and 24 gets 24, a 12-bit input gets 16, and float
    // input asks for 32. If no depth is deep enough the deepest one is used, and if the list is
    // empty the depth is 16.
    const auto depths = format.getPossibleBitDepths();
    const auto wanted = audio.floatingPoint ? 32 : audio.bitsPerSample;
    int best = 0;
    for (auto d : depths)
        if (d >= wanted && (best == 0 || d < best))
            best = d;
    if (best == 0)
        for (auto d : depths)
            best = juce::jmax (best, d);
    return best > 0 ? best : 16;
}

// Floating-point input stays floating point where the format has it: JUCE writes WAV's, and
// AIFF-C's is written here. Everything else is written as integers at writableBitDepth.
juce::AudioFormatWriter* createWriter (juce::AudioFormat& format, juce::OutputStream* stream, const Format& audio, int numChannels)
{
    // The AIFF format is recognised by its type; float input to any other format goes to the
    // format's own writer at writableBitDepth.
    if (audio.floatingPoint && dynamic_cast<juce::AiffAudioFormat*> (&format) != nullptr)
        return new AudioFormats::FloatAiffWriter (stream, audio.sampleRate, (unsigned int) numChannels);
    return format.createWriterFor (stream, audio.sampleRate, (unsigned int) numChannels, writableBitDepth (format, audio), {}, 0);
}

// Beyond full scale, as an integer format clips it.
bool clips (float sample) { return std::abs (sample) > 1.0f; }
} // namespace

bool isSupportedExtension (const std::filesystem::path& file) { return formatFor (file) != nullptr; }

std::unique_ptr<Reader> Reader::open (const std::filesystem::path& file, juce::String& error)
{
    juce::String problem;
    auto stream = RegularFile::openStream (file, problem);
    if (stream == nullptr)
    {
        error = "'" + PathText::shown (file) + "' " + problem;
        return nullptr;
    }
    return open (std::move (stream), PathText::shown (file), error);
}

// The checks run in the order their messages appear: channels, rate, emptiness, then length.
std::unique_ptr<Reader> Reader::open (std::unique_ptr<juce::InputStream> stream, const juce::String& name, juce::String& error)
{
    const auto quoted = "'" + name + "'";
    juce::String problem;
    auto reader = AudioFormats::openSampleReader (std::move (stream), problem);
    if (reader == nullptr)
    {
        error = quoted + " " + problem;
        return nullptr;
    }

    const auto& stated = reader->info();
    if (stated.numChannels < 1 || stated.numChannels > 2)
    {
        error = quoted + " has " + juce::String (stated.numChannels) + " channels; only mono and stereo are supported";
        return nullptr;
    }
    // The range is tested in negated form, so a NaN rate fails it as well.
    if (! (stated.sampleRate >= 8000.0 && stated.sampleRate <= 384000.0))
    {
        error = quoted + " has a sample rate of " + juce::String (stated.sampleRate) + " Hz; 8 kHz to 384 kHz are supported";
        return nullptr;
    }
    if (stated.length == 0)
    {
        error = quoted + " holds no audio";
        return nullptr;
    }
    // This bound keeps the cast to int in length() exact.
    if (stated.length > (juce::int64) std::numeric_limits<int>::max() - 65536)
    {
        error = quoted + " is too long: " + juce::String (stated.length) + " samples, at most "
              + juce::String (std::numeric_limits<int>::max() - 65536) + " can be cleaned at once";
        return nullptr;
    }

    Format info;
    info.sampleRate = stated.sampleRate;
    info.bitsPerSample = stated.bitsPerSample;
    info.floatingPoint = stated.floatingPoint;
    info.formatName = stated.formatName;
    return std::unique_ptr<Reader> (new Reader (std::move (reader), std::move (info), name));
}

bool Reader::read (juce::AudioBuffer<float>& dest, int destStart, int position, int numSamples)
{
    return reader->read (dest, destStart, position, numSamples);
}

juce::String Reader::error() const { return "'" + name + "' " + reader->problem(); }

// formatName and bitsPerSample are copied from the writer here because finish() destroys the
// writer while error() and warning() still need them. `writer` is declared before both, so it is
// already set.
Writer::Writer (std::shared_ptr<const OutputFolder> f, std::filesystem::path n, std::filesystem::path p,
                std::unique_ptr<juce::AudioFormatWriter> w, std::shared_ptr<StreamStatus> s)
    : folder (std::move (f)), name (std::move (n)), partialName (std::move (p)), writer (std::move (w)), streamStatus (std::move (s)),
      formatName (writer->getFormatName()), bitsPerSample ((int) writer->getBitsPerSample())
{
}

// A writer that still exists means finish() never ran. Resetting it first closes the stream, and
// only then is the partial file removed.
Writer::~Writer()
{
    if (writer != nullptr)
    {
        writer.reset();
        folder->remove (partialName);
    }
}

std::unique_ptr<Writer> Writer::open (std::shared_ptr<const OutputFolder> folder, const std::filesystem::path& name,
                                      const Format& format, int numChannels, juce::String& error)
{
    const auto shownName = PathText::shown (folder->path() / name);
    auto* audioFormat = formatFor (name);
    if (audioFormat == nullptr)
    {
        error = "cannot write '" + shownName + "': the name must end in .wav, .aif, .aiff or .flac";
        return nullptr;
    }

    // A name of its own per writer: files render on several threads, and other runs may write
    // beside the same target (JUCE's shared Random is not safe across threads; a local one is).
    // The name is made new, never an existing file or link.
    juce::Random random;
    std::filesystem::path partialName;
    std::FILE* partial = nullptr;
    // Each attempt makes a hidden name such as ".out.wav.partial-" followed by 48 random bits in
    // hex. Only a clash with an existing name (EEXIST) leads to a new try, up to 100 tries; any
    // other failure stops the loop.
    for (int attempt = 0; partial == nullptr && attempt < 100; ++attempt)
    {
        partialName = ".";
        partialName += name.native();
        partialName += (".partial-" + juce::String::toHexString (random.nextInt64() & 0xffffffffffffLL)).toStdString();
        partial = folder->createNew (partialName);
        if (partial == nullptr && errno != EEXIST)
            break;
    }
    // The status is shared so the Writer still sees stream failures after the JUCE writer has
    // taken ownership of the stream.
    auto status = std::make_shared<Writer::StreamStatus>();
    auto stream = std::make_unique<AudioFormats::CheckedFileOutputStream> (partial, status);
    if (status->failed)
    {
        error = "cannot write '" + shownName + "': " + status->what;
        return nullptr;
    }

    // Until the writer exists, this function owns the stream, so on failure it closes the stream
    // before removing the partial file.
    std::unique_ptr<juce::AudioFormatWriter> writer (createWriter (*audioFormat, stream.get(), format, numChannels));
    if (writer == nullptr)
    {
        stream.reset();
        folder->remove (partialName);
        error = "cannot write '" + shownName + "' as " + audioFormat->getFormatName() + " at this rate and depth";
        return nullptr;
    }
    stream.release(); // the writer owns it now
    return std::unique_ptr<Writer> (new Writer (std::move (folder), name, std::move (partialName), std::move (writer), std::move (status)));
}

std::unique_ptr<Writer> Writer::open (const std::filesystem::path& file, const Format& format, int numChannels, juce::String& error)
{
    // A bare file name is written in the current directory.
    const auto parent = file.has_parent_path() ? file.parent_path() : std::filesystem::path (".");
    juce::String why;
    auto folder = OutputFolder::open (parent, false, why);
    if (folder == nullptr)
    {
        error = "cannot write '" + PathText::shown (file) + "': " + why;
        return nullptr;
    }
    return open (std::move (folder), file.filename(), format, numChannels, error);
}

bool Writer::write (const juce::AudioBuffer<float>& source, int start, int numSamples)
{
    // Peak and clipping are tracked only for integer writers. The per-sample count runs only on
    // blocks whose range goes past full scale.
    if (! writer->isFloatingPoint())
        for (int ch = 0; ch < source.getNumChannels(); ++ch)
        {
            const auto* samples = source.getReadPointer (ch, start);
            const auto range = juce::FloatVectorOperations::findMinAndMax (samples, numSamples);
            peak = juce::jmax (peak, -range.getStart(), range.getEnd());
            if (clips (range.getStart()) || clips (range.getEnd()))
                clippedSamples += std::count_if (samples, samples + numSamples, clips);
        }

    // `failed` is sticky: once set, every later write reports failure. The stream's own status is
    // checked as well, so a failure in the file underneath counts even if the JUCE writer reported
    // success.
    failed = failed || ! writer->writeFromAudioSampleBuffer (source, start, numSamples) || streamStatus->failed;
    return ! failed;
}

juce::String Writer::error() const
{
    // JUCE's writers fail only when their stream does, but for AIFF's 4 GiB and the FLAC encoder's own errors.
    return "cannot write '" + PathText::shown (folder->path() / name) + "': "
         + (streamStatus->failed ? streamStatus->what
                                 : formatName == "AIFF file"
                                       ? juce::String ("the audio does not fit in an AIFF file, which holds at most 4 GiB")
                                       : "the " + formatName + " writer failed");
}

juce::String Writer::warning() const
{
    if (clippedSamples == 0)
        return {};
    // A peak of 1.5 gives +3.5 dBFS, shown with the format name cut before " file", such as
    // "24-bit WAV".
    const auto peakDb = juce::Decibels::gainToDecibels (peak);
    return "'" + PathText::shown (folder->path() / name) + "': " + juce::String (clippedSamples) + " samples were clipped at full scale: the audio peaks at "
         + (peakDb > 0.0f ? "+" : "") + juce::String (peakDb, 1) + " dBFS, and " + juce::String (bitsPerSample) + "-bit "
         + formatName.upToFirstOccurrenceOf (" file", false, false) + " holds no more than 0 dBFS";
}

// After this call `writer` is null, so the destructor leaves the finished file alone.
bool Writer::finish (juce::String& error)
{
    // Destroying the writer finishes the file (headers, FLAC's final frame) and closes it.
    writer.reset();
    const auto shownName = PathText::shown (folder->path() / name);
    if (failed || streamStatus->failed)
    {
        folder->remove (partialName);
        error = this->error();
        return false;
    }
    if (! folder->renameOver (partialName, name))
    {
        // The message is built before remove() so errno still holds the rename's error.
        error = "cannot write '" + shownName + "': renaming the finished file failed: " + juce::String (std::strerror (errno));
        folder->remove (partialName);
        return false;
    }
    return true;
}

std::optional<Audio> read (const juce::File& file, juce::String& error) { return read (toStdPath (file), error); }

bool write (const Audio& audio, const juce::File& file, juce::String& error) { return write (audio, toStdPath (file), error); }

std::optional<Audio> read (const std::filesystem::path& file, juce::String& error)
{
    auto reader = Reader::open (file, error);
    if (reader == nullptr)
        return std::nullopt;

    Audio audio;
    // Only the Format part of `audio` is assigned here; the samples are sized and read below.
    static_cast<Format&> (audio) = reader->format();
    audio.samples.setSize (reader->numChannels(), reader->length());
    if (! reader->read (audio.samples, 0, 0, audio.samples.getNumSamples()))
    {
        error = reader->error();
        return std::nullopt;
    }
    return audio;
}

bool write (const Audio& audio, const std::filesystem::path& file, juce::String& error)
{
    auto writer = Writer::open (file, audio, audio.samples.getNumChannels(), error);
    if (writer == nullptr)
        return false;
    // The result is ignored: finish() sees any failure through `failed` and the stream status,
    // removes the partial file and reports the error.
    writer->write (audio.samples, 0, audio.samples.getNumSamples());
    return writer->finish (error);
}
} // namespace AudioFileIO
