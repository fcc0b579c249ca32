// What one tick of the editor costs on the message thread: the spectrum feed and a full repaint of
// the 945 x 462 window in the software renderer, with live spectra, all four EQ bands on and one
// selected (its panel open). 30 ticks a second should stay well under a tenth of one core.
#include "plugin/PluginProcessor.h"
#include "ui/PluginEditor.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <cmath>

namespace
{
struct LiveEditor
{
    LiveEditor()
    {
        processor.setPlayConfigDetails (2, 2, 48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        for (const auto& [id, value] : { std::pair<const char*, float> { "eq1En", 1 }, { "eq2En", 1 }, { "eq3En", 1 }, { "eq4En", 1 },
                                         { "nrEnabled", 1 }, { "resoEnabled", 1 } })
            processor.apvts.getParameter (id)->setValueNotifyingHost (value);
        for (auto* c : editor.getChildren())
            if (auto* curve = dynamic_cast<EqCurve*> (c))
                curve->setSelectedBand (2);
        for (int i = 0; i < 40; ++i)
            playAndTick();
    }

    // 33 ms of noise and a tone through the processor, then the tick.
    void playAndTick()
    {
        for (int block = 0; block < 3; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i, ++phase)
                    buffer.setSample (ch, i, 0.05f * (random.nextFloat() - 0.5f) + 0.2f * std::sin (0.0654f * (float) phase));
            processor.processBlock (buffer, midi);
        }
        editor.refresh();
    }

    PluginProcessor processor;
    PluginEditor editor { processor };
    juce::AudioBuffer<float> buffer { 2, 512 };
    juce::MidiBuffer midi;
    juce::Random random { 4 };
    long phase = 0;
};
} // namespace

static void EditorTick (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    LiveEditor live;
    juce::Image window (juce::Image::ARGB, live.editor.getWidth(), live.editor.getHeight(), true);

    for (auto _ : state)
    {
        state.PauseTiming();
        live.playAndTick(); // new spectra (the audio is not the editor's cost)
        state.ResumeTiming();

        live.editor.refresh();
        juce::Graphics g (window);
        live.editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (window.getPixelAt (10, 10));
    }
    state.SetLabel ("feed + full repaint of the window");
}
BENCHMARK (EditorTick)->Iterations (300)->Unit (benchmark::kMillisecond);
