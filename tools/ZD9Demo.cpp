// Loads the ZD-9 processor without a host or a display, runs a generated test signal through the
// whole chain and prints what came out.
#include "plugin/VellumorAudioProcessor.h"

#include <cmath>
#include <iostream>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;
constexpr int kSeconds = 4;

// RMS from a sum of squares, in dBFS. jmax keeps a zero count from dividing by zero, and silence
// reads as the -150 dB floor.
float levelDb (double sumOfSquares, int count)
{
    return juce::Decibels::gainToDecibels ((float) std::sqrt (sumOfSquares / juce::jmax (1, count)), -150.0f);
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    VellumorAudioProcessor processor;
    // Two inputs and two outputs at the run's rate and block size, set before prepareToPlay.
    processor.setPlayConfigDetails (2, 2, kSampleRate, kBlockSize);
    processor.prepareToPlay (kSampleRate, kBlockSize);

    // A 1 kHz tone with seeded hiss; the high-pass band at 100 Hz and the output gain are switched on.
    const auto set = [&processor] (const char* id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        // Parameters take normalised values, so the real value goes through the parameter's own
        // range first.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    };
    set ("eq1En", 1.0f);
    set ("outputGain", -6.0f);

    // A fixed seed gives the same hiss, and so the same printed levels, on every run.
    juce::Random random (1234);
    juce::AudioBuffer<float> block (2, kBlockSize);
    juce::MidiBuffer midi;

    double inEnergy = 0.0, outEnergy = 0.0;
    int counted = 0;
    // 48000 * 4 / 512 = 375 blocks, or 192000 samples.
    const auto totalBlocks = (int) (kSampleRate * kSeconds) / kBlockSize;
    long long sample = 0;

    for (int b = 0; b < totalBlocks; ++b)
    {
        for (int i = 0; i < kBlockSize; ++i, ++sample)
        {
            const auto t = (double) sample / kSampleRate;
            const auto x = 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * t)
                         + 0.01f * (random.nextFloat() * 2.0f - 1.0f);
            block.setSample (0, i, x);
            block.setSample (1, i, x);
            inEnergy += (double) x * x;
        }

        processor.processBlock (block, midi);

        // Output counts only from blocks that end past the reported latency, where the delayed
        // start has come through. Only the left channel is summed, since both channels carry the
        // same input.
        if (sample > VellumorAudioProcessor::kLatencySamples)
        {
            for (int i = 0; i < kBlockSize; ++i)
                outEnergy += (double) block.getSample (0, i) * block.getSample (0, i);
            counted += kBlockSize;
        }
    }

    processor.releaseResources();

    // The input is a 0.25 sine, whose RMS of about 0.177 prints near -15 dBFS, plus a little hiss.
    std::cout << "ZD-9 " << ZD9_VERSION_STRING << " processed " << kSeconds << " s of stereo at "
              << kSampleRate << " Hz in blocks of " << kBlockSize << '\n'
              << "  latency reported: " << processor.getLatencySamples() << " samples\n"
              << "  input level:      " << levelDb (inEnergy, (int) sample) << " dBFS RMS\n"
              << "  output level:     " << levelDb (outEnergy, counted) << " dBFS RMS (output gain -6 dB)\n";
    return 0;
}
