#pragma once

#include "tools/render/formats/AudioFileIO.h"
#include "tools/render/formats/SampleStreams.h"
#include "tools/render/options/RenderOptions.h"
#include "tools/render/run/LearnSource.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Runs the plug-in's own processor over one file exactly as a host would: same parameters, same
// state format, the learn cycle through the "isLearning" parameter, the latency compensated.
class OfflineRenderer
{
public:
    struct Result
    {
        bool ok = false;
        bool usageError = false; // the command line asked for something this input cannot give
        juce::String error;
        juce::String warning; // what writing changed in a file that was written (clipped samples)
        std::filesystem::path input, output;
        double durationSeconds = 0.0, sampleRate = 0.0;
        int channels = 0;
        double cpuSeconds = 0.0;                // on every thread of the render
        double realtimeFactor = 0.0;            // audio seconds per wall second: reading, learning, cleaning, writing
        std::optional<double> noiseLevelDb;     // RMS of the learnt noise, dBFS
        std::optional<double> noiseReductionDb; // how far that noise was brought down
        juce::String learntFrom;
        std::vector<juce::Range<double>> learntRanges; // seconds of the input learnt from, with --learn auto
        bool learntFromQuietest = false; // --learn auto found no pause and took the quietest pieces
        std::optional<std::filesystem::path> stateWritten;
        std::optional<std::filesystem::path> profileWritten; // --save-profile
        std::optional<double> peakInDb, peakOutDb; // with quality thumbnails
        std::optional<double> removedFollowsOutput; // ...and how closely what was removed follows the output
        std::optional<std::filesystem::path> thumbnails; // their common stem: STEM-before.png, -after.png, -removed.png
    };

    // progress: 0..1 over the whole job.
    using Progress = RenderProgress;
    using SampleSource = ::SampleSource;
    using SampleSink = ::SampleSink;

    explicit OfflineRenderer (const RenderOptions& renderOptions) : options (renderOptions) {}

    // Runs a stereo file's right channel on a second thread (same output, bit for bit). Worth it
    // only while the files rendered at once leave a core free for each.
    void useChannelThreads (bool shouldUse) noexcept { channelThreads = shouldUse; }

    // Also measures the peaks and draws the quality-control thumbnails of each render, written as
    // `stem`-before.png, -after.png and -removed.png (the folder must exist). Nothing by default.
    void drawThumbnails (std::filesystem::path stem) { thumbnailStem = std::move (stem); }

    // Streams the input file through and writes `outputName` in `outputFolder`; neither file is
    // held in memory whole, nor is a noise file.
    Result render (const std::filesystem::path& input, std::shared_ptr<const OutputFolder> outputFolder,
                   const std::filesystem::path& outputName, const Progress& progress = {}) const;

    // The same into the output's folder, which must exist.
    Result render (const std::filesystem::path& input, const std::filesystem::path& output, const Progress& progress = {}) const;

    // The same on audio in memory, processed in place: what `render` writes.
    Result process (AudioFileIO::Audio& audio, const std::optional<AudioFileIO::Audio>& noise,
                    const Progress& progress = {}) const;

    // A noise recording to learn from, read in pieces.
    using NoiseInput = LearnSource::Input;

private:
    // `inputName` goes into the note of a noise profile saved from the run.
    Result run (SampleSource& in, const AudioFileIO::Format& format, int channels, int length, SampleSink& out,
                const std::optional<NoiseInput>& noise, const Progress& progress, const juce::String& inputName = {}) const;

    const RenderOptions& options;
    bool channelThreads = false;
    std::optional<std::filesystem::path> thumbnailStem;
};
