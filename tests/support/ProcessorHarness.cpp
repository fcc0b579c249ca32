/*
 * Wraps a PluginProcessor with a fixed mono or stereo layout, chosen when it is built and before
 * prepare. It feeds whole per-channel signals through one reused buffer, copying each block in and
 * back out.
 */
#include "support/ProcessorHarness.h"

ProcessorHarness::ProcessorHarness (int channelCount)
    : numChannels (channelCount), processor (std::make_unique<PluginProcessor>())
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor->setBusesLayout (layout);
}

void ProcessorHarness::prepare (double sampleRate, int maximumBlockSize)
{
    // The rate and block size are stored on the processor before prepareToPlay, as a host does.
    processor->setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    processor->prepareToPlay (sampleRate, maximumBlockSize);
}

void ProcessorHarness::set (const char* id, float value)
{
    auto* parameter = processor->apvts.getParameter (id);
    jassert (parameter != nullptr);
    // The value is mapped through the parameter's own range first; a switch set to 1, for example,
    // becomes normalised 1.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

float ProcessorHarness::get (const char* id) const
{
    return processor->apvts.getRawParameterValue (id)->load();
}

void ProcessorHarness::processBlock (juce::AudioBuffer<float>& block, bool bypassedEntry)
{
    if (bypassedEntry)
        processor->processBlockBypassed (block, midi);
    else
        processor->processBlock (block, midi);
}

std::vector<std::vector<float>> ProcessorHarness::run (const std::vector<std::vector<float>>& input, int blockSize)
{
    // The length comes from the first channel, so `input` needs at least numChannels signals of
    // that length.
    const auto length = (int) input.front().size();
    std::vector<std::vector<float>> output (input.size(), std::vector<float> ((size_t) length));
    juce::AudioBuffer<float> block (numChannels, blockSize);

    for (int start = 0; start < length; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, length - start);
        // The buffer is resized without reallocating, and the last block shrinks to fit. For
        // example, length 1000 in blocks of 256 gives 256, 256, 256 and 232.
        block.setSize (numChannels, n, false, false, true);

        for (int ch = 0; ch < numChannels; ++ch)
            block.copyFrom (ch, 0, input[(size_t) ch].data() + start, n);

        processBlock (block);

        for (int ch = 0; ch < numChannels; ++ch)
            std::copy (block.getReadPointer (ch), block.getReadPointer (ch) + n, output[(size_t) ch].begin() + start);
    }

    return output;
}

std::vector<std::vector<float>> ProcessorHarness::runSame (const std::vector<float>& input, int blockSize)
{
    // The one signal is copied once for each channel.
    return run (std::vector<std::vector<float>> ((size_t) numChannels, input), blockSize);
}
