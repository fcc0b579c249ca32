#pragma once

#include "dsp/SpectralEngine.h"

#include <functional>
#include <vector>

// Feeds a whole signal through one engine in blocks; `beforeBlock` (if set) runs before each block
// with the index of the block's first sample.
inline std::vector<float> runEngine (SpectralEngine& engine, const std::vector<float>& input, int blockSize,
                                     float amount, const std::function<void (size_t)>& beforeBlock = {})
{
    std::vector<float> out (input);
    for (size_t start = 0; start < out.size(); start += (size_t) blockSize)
    {
        if (beforeBlock)
            beforeBlock (start);
        const auto n = (int) std::min ((size_t) blockSize, out.size() - start);
        float* channel = out.data() + start;
        juce::AudioBuffer<float> view (&channel, 1, n);
        engine.process (view, amount);
    }
    return out;
}

// The engine's output is its input scaled by this and delayed by kEngineDelay when nothing is
// removed: the Hann window divides by 2047, so its squared overlap sum at hop 512 is 1.4993.
inline constexpr float kEngineNullGain = 0.9995f;
