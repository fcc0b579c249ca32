// The whole processor, stereo at 48 kHz: reported as times faster than real time.
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

namespace
{
constexpr double kRate = 48000.0;

// The value is in the parameter's own units; convertTo0to1 maps it to the normalised 0..1 value
// that setValueNotifyingHost expects.
void setParameter (PluginProcessor& p, const char* id, float value)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// nextFloat lies in [0, 1), so each sample lies in [-amplitude, amplitude).
void fill (juce::AudioBuffer<float>& block, juce::Random& random, float amplitude)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
}
} // namespace

static void ProcessorStereo48k (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto sections = state.range (0); // 0 defaults, 1 noise reduction, 2 + resonance + four EQ bands
    const auto blockSize = (int) state.range (1); // the host's block size
    PluginProcessor processor;
    // The processor is told the rate and block size before prepareToPlay, so both calls agree.
    processor.setRateAndBufferSizeDetails (kRate, blockSize);
    processor.prepareToPlay (kRate, blockSize);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (7);

    if (sections >= 1)
    {
        setParameter (processor, "nrEnabled", 1.0f);
        setParameter (processor, "isLearning", 1.0f);
        // Feeds quiet noise until the processor itself sets isLearning back below 0.5, so the
        // timed loop runs with a learnt profile.
        while (processor.apvts.getRawParameterValue ("isLearning")->load() > 0.5f)
        {
            fill (block, random, 3.0e-4f);
            processor.processBlock (block, midi);
        }
    }
    // Uses >=, so setting 2 also keeps the noise reduction turned on by setting 1.
    if (sections >= 2)
        for (const auto* id : { "resoEnabled", "eq1En", "eq2En", "eq3En", "eq4En" })
            setParameter (processor, id, 1.0f);

    fill (block, random, 0.1f);
    const auto source = block;
    for (auto _ : state)
    {
        // processBlock works in place; restoring the saved input makes every iteration process the
        // same audio and not the last output.
        block.makeCopyOf (source, true);
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    // kIsRate divides the seconds of audio by the measured time. For example, 1000 iterations of
    // 512 samples are 10.67 s of audio; done in 0.1 s, that reads about 107 times real time.
    state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations() * blockSize / kRate,
                                                       benchmark::Counter::kIsRate);
    state.SetLabel (sections == 0 ? "defaults" : sections == 1 ? "noise reduction" : "reduction+resonance+EQ");
}
// Nine runs: three section settings times three block sizes.
BENCHMARK (ProcessorStereo48k)->ArgsProduct ({ { 0, 1, 2 }, { 64, 512, 4096 } })->ArgNames ({ "sections", "block" })->Unit (benchmark::kMicrosecond);
