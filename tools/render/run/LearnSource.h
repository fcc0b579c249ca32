#pragma once

#include "tools/render/formats/SampleStreams.h"
#include "tools/render/options/RenderOptions.h"

#include <optional>

// What a render learns its profile from: the noise file's first seconds (the file itself is learnt
// from as a stream), a range of the input, or the stretches of the input that hold noise alone
// (--learn auto); and the part of the input the reduction is judged on.
struct LearnSource
{
    // A noise file is learnt from whole, streamed; its level and how far the reduction brings it
    // down are measured on its first seconds, held here.
    static constexpr double kNoiseMeasuredSeconds = 10.0;

    // The share of a job's progress that the first pass of --learn auto takes.
    static constexpr double kFramePassShare = 0.25;

    struct Input
    {
        SampleSource& samples;
        int channels = 0, length = 0;
        double sampleRate = 0.0;
    };

    // What the report says of it.
    struct Description
    {
        juce::String learntFrom;
        std::vector<juce::Range<double>> learntRanges; // seconds of the input, with --learn auto
        bool learntFromQuietest = false;                // --learn auto found no pause
    };

    juce::AudioBuffer<float> samples; // learnt from, or with a noise file its first seconds
    juce::Range<int> judgedRange;     // the input's samples the reduction is judged on; empty with a noise file
    Description description;

    // The input over `judgedRange`.
    const juce::AudioBuffer<float>& judgedInput() const noexcept { return judgedSeparately ? judged : samples; }

    // Reads what the options say to learn from. On a problem returns nothing and says what in
    // `error`; `usageError` is set when the command line asked for what this input cannot give.
    static std::optional<LearnSource> choose (const RenderOptions& options, Input in, const std::optional<Input>& noise,
                                              const RenderProgress& progress, juce::String& error, bool& usageError);

private:
    juce::AudioBuffer<float> judged; // with --learn auto: the longest stretch, apart from the joined ones
    bool judgedSeparately = false;
};
