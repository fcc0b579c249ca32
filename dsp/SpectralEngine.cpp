#include "dsp/SpectralEngine.h"

#include <cmath>

SpectralEngine::SpectralEngine() : delayLine ((size_t) kEngineDelay, 0.0f) {}

void SpectralEngine::buildSharedTables() {}

void SpectralEngine::prepare (double newSampleRate)
{
    learning = false;
    sampleRate = juce::jmax (1.0, newSampleRate);
    const auto fs = (float) sampleRate;
    envAttackCoef = 1.0f - std::exp ((-1.0f / fs) / 0.01f);
    envReleaseCoef = 1.0f - std::exp (-1.0f / fs);
    reset();
}

void SpectralEngine::reset()
{
    std::fill (delayLine.begin(), delayLine.end(), 0.0f);
    delayPos = 0;
    learning = false;
    learnRemaining = 0;
    learnTotal = 0;
    learnProgress = 0.0f;
    envelope = 0.0f;
}

void SpectralEngine::startLearning()
{
    profileReady = false;
    learnProgress = 0.0f;
    const auto total = (int) (sampleRate * kLearnSeconds);
    learnTotal = total;
    learnRemaining = total;
    learning = true;
}

void SpectralEngine::finishLearning() {}

void SpectralEngine::countDownLearnPass (float peak, int numSamples)
{
    const auto gate = juce::jmax (envelope * 0.1f, 1.0e-4f);

    if (peak <= gate)
        return;

    const auto old = learnRemaining.fetch_sub (numSamples);

    if (old > numSamples)
    {
        const auto total = learnTotal.load();
        learnProgress = total < 1 ? 0.0f
                                  : juce::jlimit (0.0f, 1.0f, 1.0f - (float) (old - numSamples) / (float) total);
    }
    else
    {
        learnProgress = 1.0f;
        learning = false;
        finishLearning();
    }
}

void SpectralEngine::process (juce::AudioBuffer<float>& block, float /*amount*/)
{
    juce::ScopedNoDenormals noDenormals;

    const auto n = block.getNumSamples();
    if (n <= 0 || block.getNumChannels() < 1)
        return;

    auto* samples = block.getWritePointer (0);
    const auto peak = block.getMagnitude (0, 0, n);

    const auto coef = peak > envelope ? envAttackCoef : envReleaseCoef;
    const auto a = juce::jlimit (0.0f, 1.0f, 1.0f - std::exp (-coef * (float) n));
    envelope += a * (peak - envelope);

    if (learning)
        countDownLearnPass (peak, n);

    for (int i = 0; i < n; ++i)
    {
        std::swap (samples[i], delayLine[(size_t) delayPos]);
        delayPos = (delayPos + 1) % kEngineDelay;
    }

    for (int ch = 1; ch < block.getNumChannels(); ++ch)
        block.copyFrom (ch, 0, block, 0, 0, n);
}
