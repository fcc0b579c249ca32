#include "tools/render/OfflineRenderer.h"

#include "plugin/VellumorAudioProcessor.h"
#include "tools/render/ChannelThread.h"

#include <cmath>
#include <memory>

namespace
{
constexpr int kLatency = VellumorAudioProcessor::kLatencySamples;

// Reduction needs a moment to settle at the start of a stream; measurements skip it.
constexpr double kSettleSeconds = 0.5;

void setParameter (VellumorAudioProcessor& processor, const juce::String& id, float value)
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

// Seconds of audio per second of wall time since `startedMs`.
double realtimeFactor (double audioSeconds, double startedMs)
{
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - startedMs) / 1000.0;
    return audioSeconds / juce::jmax (seconds, 1.0e-6);
}

// Copies `source` into a buffer of `channels` channels: a mono source feeds every channel, a
// stereo source into mono keeps its left channel.
juce::AudioBuffer<float> matchChannels (const juce::AudioBuffer<float>& source, int channels, int start, int length)
{
    juce::AudioBuffer<float> out (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        out.copyFrom (ch, 0, source, juce::jmin (ch, source.getNumChannels() - 1), start, length);
    return out;
}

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

    VellumorAudioProcessor processor;

    void restart()
    {
        processor.releaseResources();
        processor.prepareToPlay (rate, blockSize);
    }

    // Raises "isLearning" and feeds `source` (looped) until the processor switches it off again at
    // the end of the pass, as a host would see it. Returns what went wrong.
    std::optional<juce::String> learn (const juce::AudioBuffer<float>& source, const juce::String& sourceName,
                                       const OfflineRenderer::Progress& progress)
    {
        auto& engine = processor.getLeftEngine();
        const auto* learnSwitch = processor.apvts.getRawParameterValue (zd9::paramId (zd9::pIsLearning));
        const auto total = source.getNumSamples();
        if (total == 0)
            return juce::String ("there is nothing to learn from in " + sourceName);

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
                for (int ch = 0; ch < block.getNumChannels(); ++ch)
                    block.copyFrom (ch, filled, source, juce::jmin (ch, source.getNumChannels() - 1), position, n);
                filled += n;
                position = (position + n) % total;
            }
            processBlock();

            started = started || engine.learning.load();
            if (started && ! zd9::isSwitchOn (learnSwitch->load()))
                return std::nullopt;

            if (! started && fed > 4 * (juce::int64) blockSize)
                return juce::String ("the learn pass did not start");

            if (fed > 0 && fed % loopLength < blockSize)
            {
                const auto now = engine.learnProgress.load();
                if (now <= progressAtLoopStart)
                    return "the noise in " + sourceName + " never rises above the learn gate, so a learn pass could never end";
                progressAtLoopStart = now;
            }

            if (progress)
                progress (0.5 * engine.learnProgress.load());
        }
    }

    // Runs `audio` through in place, the output lined up with the input: output sample j is
    // written once input sample j + kLatency has been taken into the block, so it only ever
    // overwrites input that has been consumed; the tail is flushed with silence.
    void runInPlace (juce::AudioBuffer<float>& audio, const OfflineRenderer::Progress& progress, double progressStart)
    {
        const auto length = audio.getNumSamples();
        const auto total = length + kLatency;

        for (int start = 0; start < total; start += blockSize)
        {
            const auto n = juce::jmin (blockSize, total - start);
            block.setSize (block.getNumChannels(), n, false, false, true);

            const auto available = juce::jlimit (0, n, length - start);
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
            {
                if (available > 0)
                    block.copyFrom (ch, 0, audio, ch, start, available);
                if (available < n)
                    block.clear (ch, available, n - available);
            }

            processBlock();

            // Output sample start + i belongs to input sample start + i - kLatency.
            const auto first = juce::jmax (0, kLatency - start);
            if (first < n)
                for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                    audio.copyFrom (ch, start + first - kLatency, block, ch, first, n - first);

            if (progress && (start / blockSize) % 64 == 0)
                progress (progressStart + (1.0 - progressStart) * (double) start / (double) total);
        }

        block.setSize (block.getNumChannels(), blockSize, false, false, true);
    }

private:
    void processBlock() { processor.processBlock (block, midi); }

    int blockSize;
    double rate;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    std::unique_ptr<ChannelThread> rightChannel; // outlives the processor's use of it (see the destructor)
};
} // namespace

OfflineRenderer::Result OfflineRenderer::process (AudioFileIO::Audio& audio, const std::optional<AudioFileIO::Audio>& noise,
                                                  const Progress& progress) const
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    Result result;
    const auto rate = audio.sampleRate;
    const auto channels = audio.samples.getNumChannels();
    const auto length = audio.samples.getNumSamples();
    result.durationSeconds = length / rate;

    ProcessorRun run (options, channels, rate, channelThreads);
    auto& processor = run.processor;

    if (options.stateFile)
    {
        juce::MemoryBlock state;
        if (! options.stateFile->loadFileAsData (state))
        {
            result.error = "cannot read the state file '" + options.stateFile->getFullPathName() + "'";
            return result;
        }
        processor.setStateInformation (state.getData(), (int) state.getSize());
    }

    for (const auto& [id, value] : options.parameterValues)
        setParameter (processor, id, value);

    if (options.learns() && ! options.setsParameter (zd9::paramId (zd9::pNrEnabled)))
        setParameter (processor, zd9::paramId (zd9::pNrEnabled), 1.0f);

    processor.prepareToPlay (rate, options.blockSize);

    // What the profile is learnt from: the noise file, or a range of this input.
    juce::AudioBuffer<float> learnSource;
    juce::Range<int> learnRange;
    if (noise)
    {
        if (noise->sampleRate != rate)
        {
            result.error = "the noise file runs at " + juce::String (noise->sampleRate) + " Hz and the input at "
                         + juce::String (rate) + " Hz; they must match";
            return result;
        }
        learnSource = matchChannels (noise->samples, channels, 0, noise->samples.getNumSamples());
        result.learntFrom = options.noiseFile->getFileName();
    }
    else if (options.learnRange)
    {
        const auto start = (int) std::llround (options.learnRange->startSeconds * rate);
        const auto end = (int) std::llround (options.learnRange->endSeconds * rate);
        if (end > length)
        {
            result.error = "the learn range " + juce::String (options.learnRange->startSeconds) + ":"
                         + juce::String (options.learnRange->endSeconds) + " s lies outside the input, which is "
                         + juce::String (result.durationSeconds, 2) + " s long";
            return result;
        }
        learnRange = { start, end };
        // A view of the range, not a copy: learning only reads it, before the input is processed.
        learnSource.setDataToReferTo (audio.samples.getArrayOfWritePointers(), channels, start, end - start);
        result.learntFrom = juce::String (options.learnRange->startSeconds) + "-" + juce::String (options.learnRange->endSeconds) + " s of the input";
    }

    if (options.learns())
    {
        if (const auto problem = run.learn (learnSource, noise ? "'" + options.noiseFile->getFileName() + "'" : "the learn range", progress))
        {
            result.error = *problem;
            return result;
        }
        run.restart(); // a fresh stream, the learnt profile kept: as a render from the saved state
        result.noiseLevelDb = rmsDb (learnSource, 0, learnSource.getNumSamples());
    }

    if (options.saveStateFile)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        const auto partial = options.saveStateFile->getSiblingFile ("." + options.saveStateFile->getFileName() + ".partial");
        if (! partial.replaceWithData (state.getData(), state.getSize()) || ! partial.moveFileTo (*options.saveStateFile))
        {
            partial.deleteFile();
            result.error = "cannot write the state file '" + options.saveStateFile->getFullPathName() + "'";
            return result;
        }
        result.stateWritten = *options.saveStateFile;
    }

    for (auto* engine : { &processor.getLeftEngine(), &processor.getRightEngine() })
        engine->noiseMonitor = options.monitor;

    // The input is processed in place: measure the stretch the noise reduction is judged on first
    // (and keep it when the output will be what was removed, to subtract).
    const auto measured = options.learnRange ? measuredPart (learnRange.getStart(), learnRange.getLength(), rate) : juce::Range<int>();
    const auto measuredInputDb = rmsDb (audio.samples, measured.getStart(), measured.getLength());
    const auto measuredInput = options.monitor ? matchChannels (audio.samples, channels, measured.getStart(), measured.getLength())
                                               : juce::AudioBuffer<float>();

    run.runInPlace (audio.samples, progress, options.learns() ? 0.5 : 0.0);

    // How far the learnt noise came down, measured on cleaned audio.
    if (options.learnRange)
    {
        auto cleanedDb = rmsDb (audio.samples, measured.getStart(), measured.getLength());
        if (options.monitor) // the output is what was removed: cleaned = input - removed
        {
            auto cleaned = matchChannels (audio.samples, channels, measured.getStart(), measured.getLength());
            for (int ch = 0; ch < channels; ++ch)
            {
                cleaned.applyGain (ch, 0, measured.getLength(), -1.0f);
                cleaned.addFrom (ch, 0, measuredInput, ch, 0, measured.getLength());
            }
            cleanedDb = rmsDb (cleaned, 0, measured.getLength());
        }
        result.noiseReductionDb = measuredInputDb - cleanedDb;
    }
    else if (noise)
    {
        for (auto* engine : { &processor.getLeftEngine(), &processor.getRightEngine() })
            engine->noiseMonitor = false;
        run.restart();
        auto cleaned = learnSource;
        run.runInPlace (cleaned, {}, 1.0);
        const auto part = measuredPart (0, learnSource.getNumSamples(), rate);
        result.noiseReductionDb = rmsDb (learnSource, part.getStart(), part.getLength()) - rmsDb (cleaned, part.getStart(), part.getLength());
    }

    result.ok = true;
    result.realtimeFactor = realtimeFactor (result.durationSeconds, started);
    if (progress)
        progress (1.0);
    return result;
}

OfflineRenderer::Result OfflineRenderer::render (const juce::File& input, const juce::File& output, const Progress& progress) const
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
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
        return fail ("cannot write '" + output.getFullPathName() + "': the name must end in .wav, .aif, .aiff or .flac");
    if (! output.getParentDirectory().isDirectory() || ! output.getParentDirectory().hasWriteAccess())
        return fail ("cannot write '" + output.getFullPathName() + "': the folder is missing or not writable");

    juce::String error;
    auto audio = AudioFileIO::read (input, error);
    if (! audio)
        return fail (error);

    std::optional<AudioFileIO::Audio> noise;
    if (options.noiseFile)
    {
        noise = AudioFileIO::read (*options.noiseFile, error);
        if (! noise)
            return fail (error);
    }

    auto processed = process (*audio, noise, progress);
    processed.input = input;
    processed.output = output;
    if (! processed.ok)
        return processed;

    if (! AudioFileIO::write (*audio, output, error))
        return fail (error);
    processed.realtimeFactor = realtimeFactor (processed.durationSeconds, started);
    return processed;
}
