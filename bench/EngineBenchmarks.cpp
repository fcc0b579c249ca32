// Cost of one engine frame against the bare FFT pair it is built on.
#include "dsp/AlignedAllocator.h"
#include "dsp/RealFft.h"
#include "dsp/SpectralEngine.h"

#include <benchmark/benchmark.h>

#include <juce_core/juce_core.h>

#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kHop = SpectralEngine::kHopSize;

std::vector<float> noise (int n, float amplitude)
{
    juce::Random random (1);
    std::vector<float> out ((size_t) n);
    for (auto& x : out)
        x = amplitude * (2.0f * random.nextFloat() - 1.0f);
    return out;
}

// Feeds one hop, i.e. exactly one frame, per call.
void feedHop (SpectralEngine& engine, std::vector<float>& hop, float amount)
{
    float* p = hop.data();
    juce::AudioBuffer<float> view (&p, 1, kHop);
    engine.process (view, amount);
}

void learn (SpectralEngine& engine)
{
    auto hop = noise (kHop, 3.0e-4f);
    engine.startLearning();
    while (engine.learning.load())
        feedHop (engine, hop, 0.0f);
}
} // namespace

static void FftPair (benchmark::State& state)
{
    // Aligned as the engine's own arrays are: FFTW's plans expect it.
    RealFft fft (11);
    const auto source = noise (2048, 0.5f);
    AlignedFloats time (source.begin(), source.end());
    AlignedFloats spectrum (2050);
    for (auto _ : state)
    {
        fft.forward (time.data(), spectrum.data());
        fft.inverse (spectrum.data(), time.data());
        benchmark::DoNotOptimize (time.data());
    }
}
BENCHMARK (FftPair);

static void EngineFrame (benchmark::State& state)
{
    // 0 pass-through, 1 noise reduction, 2 learning, 3 reduction + monitor, 4 resonance alone,
    // 5 reduction + resonance, 6 reduction tracking the noise from the learnt profile, 7 reduction
    // tracking it with nothing learnt; then the instruction set: 0 the widest there is, 1 the
    // baseline
    const auto mode = state.range (0);
    const auto baseline = state.range (1) == 1;
    SpectralEngine engine;
    if (baseline)
        engine.useInstructionSet (reduction::InstructionSet::baseline);
    engine.prepare (kRate);
    if (mode == 1 || mode == 3 || mode == 5 || mode == 6)
        learn (engine);
    engine.trackNoise = mode == 6 || mode == 7;
    engine.resoOn = mode == 4 || mode == 5;
    engine.resoStrength = 1.0f;
    if (mode == 2)
        engine.startLearning();
    engine.noiseMonitor = mode == 3;

    auto source = noise (kHop, 0.1f);
    auto hop = source;
    for (auto _ : state)
    {
        if (mode == 2 && ! engine.learning.load())
            engine.startLearning();
        hop = source;
        feedHop (engine, hop, mode == 0 || mode == 4 ? 0.0f : 1.0f);
    }
    const char* labels[] = { "pass-through", "noise reduction", "learning", "reduction+monitor", "resonance", "reduction+resonance",
                             "reduction, tracking", "tracking alone" };
    state.SetLabel (std::string (labels[mode]) + (baseline ? ", baseline" : ""));
}
BENCHMARK (EngineFrame)->ArgsProduct ({ benchmark::CreateDenseRange (0, 7, 1), { 0, 1 } });
