#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

// The per-channel short-time Fourier engine. Until the spectral processing lands it is a pure
// delay of exactly the engine's latency, with the learn-pass countdown already in place.
class SpectralEngine
{
public:
    static constexpr int kFrameSize = 2048;
    static constexpr int kHopSize = 512;
    static constexpr int kNumBins = kFrameSize / 2 + 1;
    static constexpr int kEngineDelay = kFrameSize + kHopSize; // 2560 samples, in every mode
    static constexpr double kLearnSeconds = 8.0;

    SpectralEngine();

    // Builds the process-wide tables on its first call; later calls do nothing.
    static void buildSharedTables();

    void prepare (double newSampleRate);
    void reset();

    // Processes channel 0 of the block in place and copies it into any further channels.
    void process (juce::AudioBuffer<float>& block, float amount);

    void startLearning();

    // Shared with the processor and the editor.
    std::atomic<bool> profileReady { false };
    std::atomic<bool> learning { false };
    std::atomic<int> learnRemaining { 0 };
    std::atomic<int> learnTotal { 0 };
    std::atomic<float> learnProgress { 0.0f };
    std::atomic<bool> noiseMonitor { false };

    std::atomic<bool> resoOn { false };
    std::atomic<float> resoStrength { 0.0f };
    std::atomic<float> resoLowHz { 200.0f };
    std::atomic<float> resoHighHz { 8000.0f };

private:
    void finishLearning();
    void countDownLearnPass (float peak, int numSamples);

    double sampleRate = 44100.0;
    float envelope = 0.0f;
    float envAttackCoef = 0.0f;
    float envReleaseCoef = 0.0f;

    std::vector<float> delayLine;
    int delayPos = 0;
};
