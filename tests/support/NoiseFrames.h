#pragma once

#include <cmath>
#include <random>
#include <vector>

// Frames of Gaussian noise's spectral magnitudes (Rayleigh, as an FFT of Gaussian noise gives
// them) with a given power per bin, from a seed: what the noise trackers are fed in their tests.
class NoiseFrames
{
public:
    explicit NoiseFrames (unsigned seed) : random (seed) {}

    std::vector<float> next (const std::vector<float>& power)
    {
        std::vector<float> frame (power.size());
        for (size_t k = 0; k < frame.size(); ++k)
            frame[k] = (float) std::sqrt (-power[k] * std::log (1.0 - uniform (random)));
        return frame;
    }

private:
    std::mt19937 random;
    std::uniform_real_distribution<double> uniform { 0.0, 1.0 };
};
