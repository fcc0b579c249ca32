#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

// Where a render's samples come from and where its output goes, in pieces, so that no input,
// output or noise file is held in memory whole.
struct SampleSource
{
    virtual ~SampleSource() = default;
    virtual bool read (juce::AudioBuffer<float>& dest, int destStart, int position, int numSamples) = 0;
};

struct SampleSink
{
    virtual ~SampleSink() = default;
    virtual bool write (const juce::AudioBuffer<float>& source, int start, int numSamples) = 0;
};

// How far a job has come: 0..1.
using RenderProgress = std::function<void (double)>;
