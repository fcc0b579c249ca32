#pragma once

#include "tools/render/AudioFileIO.h"
#include "tools/render/RenderOptions.h"

#include <functional>
#include <optional>

// Runs the plug-in's own processor over one file exactly as a host would: same parameters, same
// state format, the learn cycle through the "isLearning" parameter, the latency compensated.
class OfflineRenderer
{
public:
    struct Result
    {
        bool ok = false;
        juce::String error;
        juce::File input, output;
        double durationSeconds = 0.0;
        double realtimeFactor = 0.0;            // audio seconds per wall second: reading, learning, cleaning, writing
        std::optional<double> noiseLevelDb;     // RMS of the learnt noise, dBFS
        std::optional<double> noiseReductionDb; // how far that noise was brought down
        juce::String learntFrom;
        std::optional<juce::File> stateWritten;
    };

    // progress: 0..1 over the whole job.
    using Progress = std::function<void (double)>;

    explicit OfflineRenderer (const RenderOptions& renderOptions) : options (renderOptions) {}

    // Runs a stereo file's right channel on a second thread (same output, bit for bit). Worth it
    // only while the files rendered at once leave a core free for each.
    void useChannelThreads (bool shouldUse) noexcept { channelThreads = shouldUse; }

    Result render (const juce::File& input, const juce::File& output, const Progress& progress = {}) const;

    // The renderer's core on audio in memory (no files): what `render` writes.
    Result process (AudioFileIO::Audio& audio, const std::optional<AudioFileIO::Audio>& noise,
                    const Progress& progress = {}) const;

private:
    const RenderOptions& options;
    bool channelThreads = false;
};
