#pragma once

#include "plugin/PluginProcessor.h"

#include <memory>
#include <vector>

// Drives a PluginProcessor as a host would: fixed layout, parameter changes through the
// host path, whole signals cut into blocks.
class ProcessorHarness
{
public:
    explicit ProcessorHarness (int numChannels = 2);

    PluginProcessor& operator*() { return *processor; }
    PluginProcessor* operator->() { return processor.get(); }

    void prepare (double sampleRate, int maximumBlockSize);

    // Sets a parameter in its own units (switches: 0 or 1), notifying listeners as a host does.
    void set (const char* id, float value);
    float get (const char* id) const;

    // Processes one block in place, through processBlock or, with `bypassedEntry`, processBlockBypassed.
    void processBlock (juce::AudioBuffer<float>& block, bool bypassedEntry = false);

    // Runs per-channel signals (all the same length) through in blocks of `blockSize` and
    // returns the output per channel.
    std::vector<std::vector<float>> run (const std::vector<std::vector<float>>& input, int blockSize);

    // The same, one channel signal fed to every channel.
    std::vector<std::vector<float>> runSame (const std::vector<float>& input, int blockSize);

    int channels() const { return numChannels; }

private:
    int numChannels;
    std::unique_ptr<PluginProcessor> processor;
    juce::MidiBuffer midi;
};
