#pragma once

#include <memory>

// A real FFT with separate input and output arrays that never allocates while transforming.
// FFTW (out-of-place plans) when the build links it, else JUCE's own FFT. JUCE's FFTW back end is
// not used: its in-place real plans allocate a scratch buffer on every call.
// All arrays passed in must be 64-byte aligned (AlignedFloats): the plans use aligned SIMD code.
class RealFft
{
public:
    explicit RealFft (int order);
    ~RealFft();

    int getSize() const noexcept { return size; }

    // size real samples in, size/2 + 1 complex bins out (interleaved re, im).
    void forward (const float* timeIn, float* spectrumOut) noexcept;

    // size/2 + 1 complex bins in, size real samples out, not normalised (scaled by size).
    // The input spectrum is used as scratch and left undefined.
    void inverse (float* spectrumIn, float* timeOut) noexcept;

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

private:
    struct Impl;
    int size;
    std::unique_ptr<Impl> impl;
};
