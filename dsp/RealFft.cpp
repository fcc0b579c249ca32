#include "dsp/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#if ZD9_USE_FFTW
 #include <fftw3.h>
 #include <mutex>

namespace
{
// FFTW's planner is not thread-safe; executing plans is.
std::mutex& plannerMutex()
{
    static std::mutex m;
    return m;
}

// FFTW keeps its planner's tables until fftwf_cleanup, which may only run while no plan exists:
// the last transform to go releases them, so a host that closes every instance and unloads the
// plug-in gets all of FFTW's memory back. Counts transforms (a plan pair each); guarded by
// plannerMutex.
int liveTransforms = 0;
} // namespace

struct RealFft::Impl
{
    explicit Impl (int n)
    {
        // Plans are made once on aligned scratch arrays and later run on the caller's arrays, which
        // must share that alignment. FFTW_ESTIMATE keeps the plan, and so every result, the same
        // from run to run (a measured plan may differ between processes).
        auto* in = fftwf_alloc_real ((size_t) n);
        auto* out = fftwf_alloc_complex ((size_t) n / 2 + 1);
        {
            const std::lock_guard<std::mutex> lock (plannerMutex());
            forwardPlan = fftwf_plan_dft_r2c_1d (n, in, out, FFTW_ESTIMATE);
            inversePlan = fftwf_plan_dft_c2r_1d (n, out, in, FFTW_ESTIMATE);
            ++liveTransforms;
        }
        fftwf_free (in);
        fftwf_free (out);
    }

    ~Impl()
    {
        const std::lock_guard<std::mutex> lock (plannerMutex());
        fftwf_destroy_plan (forwardPlan);
        fftwf_destroy_plan (inversePlan);
        if (--liveTransforms == 0)
            fftwf_cleanup();
    }

    void forward (const float* timeIn, float* spectrumOut) noexcept
    {
        jassert (fftwf_alignment_of (const_cast<float*> (timeIn)) == 0 && fftwf_alignment_of (spectrumOut) == 0);
        fftwf_execute_dft_r2c (forwardPlan, const_cast<float*> (timeIn), reinterpret_cast<fftwf_complex*> (spectrumOut));
    }

    void inverse (float* spectrumIn, float* timeOut) noexcept
    {
        jassert (fftwf_alignment_of (spectrumIn) == 0 && fftwf_alignment_of (timeOut) == 0);
        fftwf_execute_dft_c2r (inversePlan, reinterpret_cast<fftwf_complex*> (spectrumIn), timeOut);
    }

    fftwf_plan forwardPlan = nullptr, inversePlan = nullptr;
};

#else

struct RealFft::Impl
{
    explicit Impl (int n) : fft (juce::roundToInt (std::log2 (n))), scratch ((size_t) (2 * n)), size (n) {}

    void forward (const float* timeIn, float* spectrumOut) noexcept
    {
        std::copy (timeIn, timeIn + size, scratch.begin());
        fft.performRealOnlyForwardTransform (scratch.data(), true);
        std::copy (scratch.begin(), scratch.begin() + size + 2, spectrumOut);
    }

    void inverse (float* spectrumIn, float* timeOut) noexcept
    {
        std::copy (spectrumIn, spectrumIn + size + 2, scratch.begin());
        fft.performRealOnlyInverseTransform (scratch.data());
        juce::FloatVectorOperations::multiply (timeOut, scratch.data(), (float) size, size);
    }

    juce::dsp::FFT fft;
    std::vector<float> scratch;
    int size;
};

#endif

RealFft::RealFft (int order) : size (1 << order), impl (std::make_unique<Impl> (size)) {}
RealFft::~RealFft() = default;

void RealFft::forward (const float* timeIn, float* spectrumOut) noexcept { impl->forward (timeIn, spectrumOut); }
void RealFft::inverse (float* spectrumIn, float* timeOut) noexcept { impl->inverse (spectrumIn, timeOut); }
