#include "tools/render/run/OfflineRenderer.h"

#include "plugin/StateDocument.h"
#include "plugin/PluginProcessor.h"
#include "tools/render/files/PathText.h"
#include "tools/render/run/ChannelThread.h"
#include "tools/render/run/CpuTime.h"
#include "tools/render/run/LearnSource.h"
#include "tools/render/report/QualityTaps.h"
#include "tools/render/run/ProfileFile.h"
#include "tools/render/run/StateFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace
{
constexpr int kLatency = PluginProcessor::kLatencySamples;

// Reduction needs a moment to settle at the start of a stream; measurements skip it.
constexpr double kSettleSeconds = 0.5;

void setParameter (PluginProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

double rmsDb (const juce::AudioBuffer<float>& audio, int start, int length)
{
    double sum = 0.0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = start; i < start + length; ++i)
            sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);
    const auto mean = sum / juce::jmax (1, length * audio.getNumChannels());
    return 10.0 * std::log10 (mean + 1.0e-20);
}

// The part of a stretch worth measuring: past the settling time, if the stretch is long enough.
juce::Range<int> measuredPart (int start, int length, double sampleRate)
{
    const auto settle = (int) (kSettleSeconds * sampleRate);
    return length > 2 * settle ? juce::Range<int> (start + settle, start + length) : juce::Range<int> (start, start + length);
}

// Input is read and output written in pieces of this many samples.
constexpr int kPiece = 1 << 14;

// Keeps a copy of the output samples in one range of positions.
struct Capture
{
    juce::Range<int> range;
    juce::AudioBuffer<float> samples;

    Capture (juce::Range<int> r, int channels) : range (r), samples (channels, r.getLength()) {}

    void take (const juce::AudioBuffer<float>& piece, int position, int count)
    {
        const auto overlap = range.getIntersectionWith ({ position, position + count });
        for (int ch = 0; ch < samples.getNumChannels() && ! overlap.isEmpty(); ++ch)
            samples.copyFrom (ch, overlap.getStart() - range.getStart(), piece, ch, overlap.getStart() - position, overlap.getLength());
    }
};

// A buffer in memory as the source and, in place, as the sink of a run.
struct BufferStream final : OfflineRenderer::SampleSource, OfflineRenderer::SampleSink
{
    explicit BufferStream (juce::AudioBuffer<float>& b) : buffer (b) {}

    bool read (juce::AudioBuffer<float>& dest, int destStart, int position, int numSamples) override
    {
        for (int ch = 0; ch < dest.getNumChannels(); ++ch)
            dest.copyFrom (ch, destStart, buffer, ch, position, numSamples);
        return true;
    }

    bool write (const juce::AudioBuffer<float>& source, int start, int numSamples) override
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, writePosition, source, ch, start, numSamples);
        writePosition += numSamples;
        return true;
    }

    juce::AudioBuffer<float>& buffer;
    int writePosition = 0; // where the next output goes
};

// A buffer in memory read as a source, left as it is.
struct ConstBufferSource final : OfflineRenderer::SampleSource
{
    explicit ConstBufferSource (const juce::AudioBuffer<float>& b) : buffer (b) {}

    bool read (juce::AudioBuffer<float>& dest, int destStart, int position, int numSamples) override
    {
        for (int ch = 0; ch < dest.getNumChannels(); ++ch)
            dest.copyFrom (ch, destStart, buffer, juce::jmin (ch, buffer.getNumChannels() - 1), position, numSamples);
        return true;
    }

    const juce::AudioBuffer<float>& buffer;
};

// Writes `data` as the file `target` in one step: a new file beside it, synced, renamed over it.
bool writeWholeFile (const std::filesystem::path& target, const juce::MemoryBlock& data, juce::String& error)
{
    const auto fail = [&] (const juce::String& why)
    {
        error = "cannot write '" + PathText::shown (target) + "': " + why;
        return false;
    };
    juce::String why;
    auto folder = OutputFolder::open (target.has_parent_path() ? target.parent_path() : std::filesystem::path ("."), false, why);
    if (folder == nullptr)
        return fail (why);

    auto partialName = std::filesystem::path (".");
    partialName += target.filename().native();
    partialName += ".partial";
    folder->remove (partialName); // left by a run that was killed
    auto status = std::make_shared<AudioFormats::CheckedFileOutputStream::Status>();
    {
        AudioFormats::CheckedFileOutputStream stream (folder->createNew (partialName), status);
        stream.write (data.getData(), data.getSize());
    }
    if (status->failed)
    {
        folder->remove (partialName);
        return fail (status->what);
    }
    if (! folder->renameOver (partialName, target.filename()))
    {
        const auto reason = juce::String (std::strerror (errno));
        folder->remove (partialName);
        return fail ("renaming the finished file failed: " + reason);
    }
    return true;
}

// Seconds of audio per second of wall time since `startedMs`.
double realtimeFactor (double audioSeconds, double startedMs)
{
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - startedMs) / 1000.0;
    return audioSeconds / juce::jmax (seconds, 1.0e-6);
}

constexpr auto kFramePassShare = LearnSource::kFramePassShare;

class ProcessorRun
{
public:
    ProcessorRun (const RenderOptions& options, int channels, double sampleRate, bool channelThread)
        : blockSize (options.blockSize), rate (sampleRate), block (channels, options.blockSize)
    {
        if (channelThread && channels == 2)
        {
            rightChannel = std::make_unique<ChannelThread>();
            processor.setChannelWorker (rightChannel.get());
        }

        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor.setBusesLayout (layout);
        processor.setNonRealtime (true);
        processor.setRateAndBufferSizeDetails (rate, blockSize);
    }

    ~ProcessorRun() { processor.setChannelWorker (nullptr); }

    PluginProcessor processor;

    // Ends the second thread, if there is one, and returns the CPU seconds it used.
    double stopChannelThread()
    {
        processor.setChannelWorker (nullptr);
        return rightChannel != nullptr ? rightChannel->stop() : 0.0;
    }

    void restart()
    {
        processor.releaseResources();
        processor.prepareToPlay (rate, blockSize);
    }

    // Raises "isLearning" and feeds `total` samples of `source` (looped, read a block at a time)
    // until the processor switches it off again at the end of the pass, as a host would see it. A
    // mono source feeds every channel; of a stereo source into mono, the left. Returns what went
    // wrong.
    std::optional<juce::String> learn (OfflineRenderer::SampleSource& source, int sourceChannels, int total,
                                       const juce::String& sourceName, const OfflineRenderer::Progress& progress)
    {
        const auto* learnSwitch = processor.apvts.getRawParameterValue (zd9::paramId (zd9::pIsLearning));
        if (total == 0)
            return juce::String ("there is nothing to learn from in " + sourceName);
        juce::AudioBuffer<float> piece (sourceChannels, blockSize);

        setParameter (processor, zd9::paramId (zd9::pIsLearning), 1.0f);

        // A loop of the source that moves the pass on not at all means it never will.
        const auto loopLength = juce::jmax (total, blockSize);
        float progressAtLoopStart = 0.0f;
        bool started = false;
        int position = 0;

        for (juce::int64 fed = 0;; fed += blockSize)
        {
            for (int filled = 0; filled < blockSize;)
            {
                const auto n = juce::jmin (blockSize - filled, total - position);
                if (! source.read (piece, filled, position, n))
                    return "cannot read " + sourceName + " to its end";
                filled += n;
                position = (position + n) % total;
            }
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                block.copyFrom (ch, 0, piece, juce::jmin (ch, sourceChannels - 1), 0, blockSize);
            processBlock();

            started = started || processor.isLearnPassRunning();
            if (started && ! zd9::isSwitchOn (learnSwitch->load()))
                return std::nullopt;

            if (! started && fed > 4 * (juce::int64) blockSize)
                return juce::String ("the learn pass did not start");

            if (fed > 0 && fed % loopLength < blockSize)
            {
                const auto now = processor.getLearnProgress();
                if (now <= progressAtLoopStart)
                    return "the noise in " + sourceName + " never rises above the learn gate, so a learn pass could never end";
                progressAtLoopStart = now;
            }

            if (progress)
                progress (0.5 * processor.getLearnProgress());
        }
    }

    // Runs `count` samples of the processor's channels, from their first sample, through the
    // processor in the stream's blocks.
    void processPiece (float* const* channelData, int count)
    {
        const auto channels = block.getNumChannels();
        for (int start = 0; start < count; start += blockSize)
        {
            juce::AudioBuffer<float> view (channelData, channels, start, juce::jmin (blockSize, count - start));
            processor.processBlock (view, midi);
        }
    }

private:
    void processBlock() { processor.processBlock (block, midi); }

    int blockSize;
    double rate;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    std::unique_ptr<ChannelThread> rightChannel; // outlives the processor's use of it (see the destructor)
};

// Processes a piece of a stream: `count` samples from its start, in the stream's blocks.
using PieceProcessor = std::function<void (juce::AudioBuffer<float>& piece, int count)>;

// Runs `length` samples from `in` through and hands `out` the output lined up with them: the
// first kLatency output samples are dropped and the tail is flushed with silence. Output samples
// in `capture`'s range are also copied into it. The stream moves in pieces of whole blocks, so
// the blocks are the same whatever the piece length; output sample j is written only after input
// sample j + kLatency has been read, so `out` may write over what `in` reads from. Returns false
// when `in` or `out` fails.
bool runStream (OfflineRenderer::SampleSource& in, int channels, int length, int blockSize, OfflineRenderer::SampleSink& out,
                Capture* capture, const PieceProcessor& processPiece, const OfflineRenderer::Progress& progress, double progressStart,
                QualityTaps* taps = nullptr)
{
    const auto pieceLength = blockSize * juce::jmax (1, kPiece / blockSize);
    juce::AudioBuffer<float> piece (channels, pieceLength);
    const auto total = length + kLatency;

    for (int start = 0; start < total; start += pieceLength)
    {
        const auto count = juce::jmin (pieceLength, total - start);
        const auto fromInput = juce::jlimit (0, count, length - start);
        if (fromInput > 0 && ! in.read (piece, 0, start, fromInput))
            return false;
        if (fromInput < count)
            piece.clear (fromInput, count - fromInput);
        if (taps != nullptr && fromInput > 0)
            taps->input (piece, 0, fromInput);

        processPiece (piece, count);

        // Output sample start + i belongs to input sample start + i - kLatency.
        const auto skip = juce::jmax (0, kLatency - start);
        if (count > skip)
        {
            if (capture != nullptr)
                capture->take (piece, start - kLatency, count);
            if (taps != nullptr)
                taps->output (piece, skip, count - skip);
            if (! out.write (piece, skip, count - skip))
                return false;
        }

        if (progress)
            progress (progressStart + (1.0 - progressStart) * (double) (start + count) / (double) total);
    }
    return true;
}

// A stereo stream after learning, with each channel in a mono processor of its own on its own
// thread: the channels of a render share nothing once no learn pass runs, so each runs whole
// pieces alone and the two meet once per piece rather than once per block. The output is the
// stereo processor's, bit for bit.
class SplitChannels
{
public:
    // `stereo` holds the learnt state and the parameters to carry over.
    SplitChannels (PluginProcessor& stereo, const RenderOptions& options, double sampleRate)
        : left (options, 1, sampleRate, false), right (options, 1, sampleRate, false)
    {
        juce::MemoryBlock state;
        stereo.getStateInformation (state);
        left.processor.setStateInformation (state.getData(), (int) state.getSize());

        // The right channel's profile goes where a mono processor's only engine finds it.
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        {
            for (auto* child : xml->getChildIterator())
            {
                if (child->hasTagName (StateDocument::kProfileTags[0]))
                    child->setTagName (StateDocument::kProfileTags[1]);
                else if (child->hasTagName (StateDocument::kProfileTags[1]))
                    child->setTagName (StateDocument::kProfileTags[0]);
            }
            juce::MemoryBlock swapped;
            juce::AudioProcessor::copyXmlToBinary (*xml, swapped);
            right.processor.setStateInformation (swapped.getData(), (int) swapped.getSize());
        }

        left.restart();
        right.restart();
        left.processor.setNoiseMonitor (0, stereo.isNoiseMonitorOn (0));
        right.processor.setNoiseMonitor (0, stereo.isNoiseMonitorOn (1));
    }

    ~SplitChannels() { worker.stop(); }

    void processPiece (juce::AudioBuffer<float>& piece, int count)
    {
        // The channel pointers are taken here, once: asking the buffer for them marks it as
        // written, which two threads must not do at once.
        auto* const* channels = piece.getArrayOfWritePointers();
        RightJob job { right, channels + 1, count };
        worker.start (job);
        left.processPiece (channels, count);
        worker.wait();
    }

    double stopWorker() { return worker.stop(); }

private:
    struct RightJob final : ChannelWorker::Job
    {
        RightJob (ProcessorRun& r, float* const* c, int n) : channelRun (r), channel (c), count (n) {}
        void run() noexcept override { channelRun.processPiece (channel, count); }

        ProcessorRun& channelRun;
        float* const* channel;
        int count;
    };

    ProcessorRun left, right;
    ChannelThread worker;
};
// Writes the three thumbnails as STEM-before.png, -after.png and -removed.png; on a problem
// returns what it is.
std::optional<juce::String> writeThumbnails (const QualityTaps& taps, const std::filesystem::path& stem)
{
    const std::pair<const char*, const SpectrogramThumbnail*> pictures[] { { "-before.png", &taps.before() },
                                                                             { "-after.png", &taps.after() },
                                                                             { "-removed.png", &taps.removed() } };
    for (const auto& [suffix, thumbnail] : pictures)
    {
        auto name = stem;
        name += suffix;
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (thumbnail->draw(), png);
        juce::String why;
        if (! writeWholeFile (name, png.getMemoryBlock(), why))
            return why;
    }
    return std::nullopt;
}

// The processor as the options set it up: the state, the parameters, noise reduction switched on
// for a learn pass unless a --set says otherwise. Returns what is wrong, or nothing.
juce::String setUp (PluginProcessor& processor, const RenderOptions& options, double rate)
{
    if (options.stateFile)
    {
        juce::MemoryBlock state;
        juce::String error;
        if (! StateFile::read (*options.stateFile, state, error))
            return error;
        processor.setStateInformation (state.getData(), (int) state.getSize());
    }

    // A profile given replaces the state's, as a profile loaded in the window replaces the project's.
    if (options.profileFile)
    {
        juce::String error;
        const auto profile = ProfileFile::read (*options.profileFile, error);
        if (! profile)
            return error;
        processor.useNoiseProfile (*profile);
    }

    for (const auto& [id, value] : options.parameterValues)
        setParameter (processor, id, value);

    if ((options.learns() || options.learnNone || options.profileFile) && ! options.setsParameter (zd9::paramId (zd9::pNoiseEnabled)))
        setParameter (processor, zd9::paramId (zd9::pNoiseEnabled), 1.0f);

    // Without a learn pass only Track Noise knows the noise; a state may have left it off.
    if (options.learnNone && processor.apvts.getRawParameterValue (zd9::paramId (zd9::pTrackNoise))->load() < 0.5f)
        return "--learn none cleans with Track Noise alone, and the state has it off: add --set trackNoise=1";

    processor.prepareToPlay (rate, options.blockSize);
    return {};
}

// Writes the processor's noise profile to the --save-profile file, with a note of where it came
// from; returns what went wrong.
std::optional<juce::String> saveProfile (const PluginProcessor& processor, const RenderOptions& options, const juce::String& learntFrom,
                                         const juce::String& inputName)
{
    const auto& target = *options.saveProfileFile;
    if (! processor.hasNoiseProfile())
        return "the noise profile was not saved to '" + PathText::shown (target) + "': the state holds no learnt profile";

    auto profile = processor.getNoiseProfile();
    const auto by = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M") + " by " + RenderOptions::version();
    if (options.learns())
        profile.note = "Learnt " + by + " from " + learntFrom + (options.noiseFile || inputName.isEmpty() ? juce::String() : ", '" + inputName + "'");
    else if (! options.profileFile) // else the note of the profile given stays
        profile.note = "From the state '" + PathText::shown (options.stateFile->filename()) + "', saved " + by;

    const auto text = NoiseProfileFile::toText (profile);
    juce::String why;
    if (! writeWholeFile (target, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), why))
        return "the noise profile: " + why;
    return std::nullopt;
}

// Runs the learn pass on the noise file (streamed) or on what was chosen from the input, then
// starts the stream afresh with the profile kept. Returns what went wrong.
std::optional<juce::String> learnProfile (ProcessorRun& run, const RenderOptions& options, const LearnSource& source,
                                          const std::optional<OfflineRenderer::NoiseInput>& noise, int channels,
                                          const OfflineRenderer::Progress& progress)
{
    // Learning follows the first pass of --learn auto in the job's progress.
    const OfflineRenderer::Progress learnProgress =
        options.learnAuto && progress ? OfflineRenderer::Progress ([&progress] (double f) { progress (kFramePassShare + f * (0.5 - kFramePassShare) / 0.5); })
                                      : progress;
    const auto sourceName = noise ? "'" + PathText::shown (options.noiseFile->filename()) + "'"
                                  : options.learnAuto ? juce::String ("the stretches chosen in the input") : juce::String ("the learn range");
    ConstBufferSource held (source.samples);
    const auto problem = noise ? run.learn (noise->samples, noise->channels, noise->length, sourceName, learnProgress)
                               : run.learn (held, channels, source.samples.getNumSamples(), sourceName, learnProgress);
    if (! problem)
        run.restart(); // a fresh stream, the learnt profile kept: as a render from the saved state
    return problem;
}

// How far the reduction brought the noise down, in dB, on the judged range past its settling
// time: its input is the learn source's, its output was captured on the way to the sink.
double reductionOnJudgedRange (const LearnSource& source, juce::AudioBuffer<float>& cleaned, juce::Range<int> measured, bool monitor)
{
    const auto& input = source.judgedInput();
    const auto offset = measured.getStart() - source.judgedRange.getStart();
    if (monitor) // the output is what was removed: cleaned = input - removed
        for (int ch = 0; ch < cleaned.getNumChannels(); ++ch)
        {
            cleaned.applyGain (ch, 0, measured.getLength(), -1.0f);
            cleaned.addFrom (ch, 0, input, ch, offset, measured.getLength());
        }
    return rmsDb (input, offset, measured.getLength()) - rmsDb (cleaned, 0, measured.getLength());
}
} // namespace

OfflineRenderer::Result OfflineRenderer::process (AudioFileIO::Audio& audio, const std::optional<AudioFileIO::Audio>& noise,
                                                  const Progress& progress) const
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    BufferStream stream (audio.samples);
    std::optional<ConstBufferSource> noiseSamples;
    std::optional<NoiseInput> noiseInput;
    if (noise)
    {
        noiseSamples.emplace (noise->samples);
        noiseInput.emplace (NoiseInput { *noiseSamples, noise->samples.getNumChannels(), noise->samples.getNumSamples(), noise->sampleRate });
    }
    auto result = run (stream, audio, audio.samples.getNumChannels(), audio.samples.getNumSamples(), stream, noiseInput, progress);
    result.realtimeFactor = realtimeFactor (result.durationSeconds, started);
    return result;
}

OfflineRenderer::Result OfflineRenderer::run (SampleSource& in, const AudioFileIO::Format& format, int channels, int length,
                                              SampleSink& out, const std::optional<NoiseInput>& noise,
                                              const Progress& progress, const juce::String& inputName) const
{
    Result result;
    const auto rate = format.sampleRate;
    result.durationSeconds = length / rate;
    result.sampleRate = rate;
    result.channels = channels;
    const auto cpuAtStart = threadCpuSeconds();

    ProcessorRun run (options, channels, rate, channelThreads);
    std::unique_ptr<SplitChannels> split;
    const auto addCpuTime = [&]
    { result.cpuSeconds = threadCpuSeconds() - cpuAtStart + run.stopChannelThread() + (split != nullptr ? split->stopWorker() : 0.0); };
    const PieceProcessor inOneProcessor = [&run] (juce::AudioBuffer<float>& piece, int count)
    { run.processPiece (piece.getArrayOfWritePointers(), count); };
    auto& processor = run.processor;

    result.error = setUp (processor, options, rate);
    if (result.error.isNotEmpty())
        return result;

    if (options.profileFile)
        result.learntFrom = "the noise profile '" + PathText::shown (options.profileFile->filename()) + "'";

    // Learning.
    std::optional<LearnSource> source;
    if (options.learns())
    {
        source = LearnSource::choose (options, { in, channels, length, rate }, noise, progress, result.error, result.usageError);
        if (! source)
            return result;
        result.learntFrom = source->description.learntFrom;
        result.learntRanges = source->description.learntRanges;
        result.learntFromQuietest = source->description.learntFromQuietest;

        if (const auto problem = learnProfile (run, options, *source, noise, channels, progress))
        {
            result.error = *problem;
            return result;
        }
        result.noiseLevelDb = rmsDb (source->samples, 0, source->samples.getNumSamples());
    }

    if (options.saveStateFile)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        juce::String why;
        if (! writeWholeFile (*options.saveStateFile, state, why))
        {
            result.error = "the state file: " + why;
            return result;
        }
        result.stateWritten = *options.saveStateFile;
    }

    if (options.saveProfileFile)
    {
        if (const auto problem = saveProfile (processor, options, result.learntFrom, inputName))
        {
            result.error = *problem;
            return result;
        }
        result.profileWritten = *options.saveProfileFile;
    }

    // Processing, with the judged range's output captured on the way to the sink.
    for (int channel : { 0, 1 })
        processor.setNoiseMonitor (channel, options.monitor);

    const auto judged = source && ! source->judgedRange.isEmpty();
    const auto measured = judged ? measuredPart (source->judgedRange.getStart(), source->judgedRange.getLength(), rate) : juce::Range<int>();
    Capture capture (measured, channels);

    if (channels == 2 && channelThreads)
        split = std::make_unique<SplitChannels> (processor, options, rate);
    const PieceProcessor inTwoProcessors = [&split] (juce::AudioBuffer<float>& piece, int count) { split->processPiece (piece, count); };

    std::unique_ptr<QualityTaps> taps;
    if (thumbnailStem)
        taps = std::make_unique<QualityTaps> (rate, channels, length, kLatency, kPiece + options.blockSize);
    if (! runStream (in, channels, length, options.blockSize, out, judged ? &capture : nullptr,
                     split != nullptr ? inTwoProcessors : inOneProcessor, progress, options.learns() ? 0.5 : 0.0, taps.get()))
    {
        result.error = "the audio could not be read or written to its end";
        return result;
    }
    if (taps != nullptr)
    {
        result.peakInDb = taps->peakInDb();
        result.peakOutDb = taps->peakOutDb();
        if (const auto follows = taps->removedFollowsOutput())
            result.removedFollowsOutput = *follows;
        // A picture that cannot be written costs the page its picture, never the render.
        if (const auto problem = writeThumbnails (*taps, *thumbnailStem))
            result.warning << (result.warning.isEmpty() ? "" : "; ") << "no thumbnails: " << *problem;
        else
            result.thumbnails = *thumbnailStem;
    }

    // Measuring: on the judged range, or with a noise file on its first seconds cleaned again.
    if (judged)
        result.noiseReductionDb = reductionOnJudgedRange (*source, capture.samples, measured, options.monitor);
    else if (noise)
    {
        for (int channel : { 0, 1 })
            processor.setNoiseMonitor (channel, false);
        run.restart();
        const auto& head = source->samples;
        auto cleaned = head;
        BufferStream stream (cleaned);
        runStream (stream, channels, cleaned.getNumSamples(), options.blockSize, stream, nullptr, inOneProcessor, {}, 1.0);
        const auto part = measuredPart (0, head.getNumSamples(), rate);
        result.noiseReductionDb = rmsDb (head, part.getStart(), part.getLength()) - rmsDb (cleaned, part.getStart(), part.getLength());
    }

    result.ok = true;
    addCpuTime();
    if (progress)
        progress (1.0);
    return result;
}

namespace
{
struct FileSource final : OfflineRenderer::SampleSource
{
    explicit FileSource (AudioFileIO::Reader& r) : reader (r) {}

    bool read (juce::AudioBuffer<float>& dest, int destStart, int position, int numSamples) override
    {
        if (reader.read (dest, destStart, position, numSamples))
            return true;
        error = reader.error();
        return false;
    }

    AudioFileIO::Reader& reader;
    juce::String error;
};

struct FileSink final : OfflineRenderer::SampleSink
{
    explicit FileSink (AudioFileIO::Writer& w) : writer (w) {}

    bool write (const juce::AudioBuffer<float>& source, int start, int numSamples) override
    {
        if (writer.write (source, start, numSamples))
            return true;
        error = writer.error();
        return false;
    }

    AudioFileIO::Writer& writer;
    juce::String error;
};
} // namespace

OfflineRenderer::Result OfflineRenderer::render (const std::filesystem::path& input, const std::filesystem::path& output,
                                                 const Progress& progress) const
{
    juce::String why;
    auto folder = OutputFolder::open (output.has_parent_path() ? output.parent_path() : std::filesystem::path ("."), false, why);
    if (folder == nullptr)
    {
        Result result;
        result.input = input;
        result.output = output;
        result.error = "cannot write '" + PathText::shown (output) + "': " + why;
        return result;
    }
    return render (input, std::move (folder), output.filename(), progress);
}

OfflineRenderer::Result OfflineRenderer::render (const std::filesystem::path& input, std::shared_ptr<const OutputFolder> outputFolder,
                                                 const std::filesystem::path& outputName, const Progress& progress) const
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto output = outputFolder->path() / outputName;
    Result result;
    result.input = input;
    result.output = output;

    const auto fail = [&result] (const juce::String& error)
    {
        result.ok = false;
        result.error = error;
        return result;
    };

    if (! AudioFileIO::isSupportedExtension (output))
        return fail ("cannot write '" + PathText::shown (output) + "': the name must end in .wav, .aif, .aiff or .flac");

    juce::String error;
    auto reader = AudioFileIO::Reader::open (input, error);
    if (reader == nullptr)
        return fail (error);

    // The noise file is read in pieces as the learn pass goes; its rate is checked from its header.
    std::unique_ptr<AudioFileIO::Reader> noiseReader;
    std::optional<FileSource> noiseSource;
    std::optional<NoiseInput> noise;
    if (options.noiseFile)
    {
        noiseReader = AudioFileIO::Reader::open (*options.noiseFile, error);
        if (noiseReader == nullptr)
            return fail (error);
        noiseSource.emplace (*noiseReader);
        noise.emplace (NoiseInput { *noiseSource, noiseReader->numChannels(), noiseReader->length(), noiseReader->format().sampleRate });
    }

    auto writer = AudioFileIO::Writer::open (std::move (outputFolder), outputName, reader->format(), reader->numChannels(), error);
    if (writer == nullptr)
        return fail (error);

    FileSource source (*reader);
    FileSink sink (*writer);
    auto processed = run (source, reader->format(), reader->numChannels(), reader->length(), sink, noise, progress,
                          PathText::shown (input.filename()));
    processed.input = input;
    processed.output = output;
    if (! processed.ok)
    {
        // A reader's or writer's error names its file already; what the render found wrong with
        // the input does not.
        if (source.error.isNotEmpty())
            processed.error = source.error;
        else if (sink.error.isNotEmpty())
            processed.error = sink.error;
        else if (noiseSource && noiseSource->error.isNotEmpty())
            processed.error = noiseSource->error;
        else
            processed.error = "'" + PathText::shown (input) + "': " + processed.error;
        return processed; // the writer, unfinished, removes its partial file
    }

    if (! writer->finish (error))
        return fail (error);
    processed.warning = writer->warning();
    processed.realtimeFactor = realtimeFactor (processed.durationSeconds, started);
    return processed;
}
