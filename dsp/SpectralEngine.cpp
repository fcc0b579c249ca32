/*
 * Runs a mono short-time Fourier pipeline. Each block is cut into 2048-sample frames at a hop of
 * 512, and each frame gets a Hann window and a forward FFT. Its magnitudes feed transient
 * detection, noise following, learning and the display. A frame's spectrum is written out one
 * frame later: reduction gains and resonance suppression act on the delayed spectrum, which is
 * inverse transformed, overlap-added and read back through an output ring. prepare derives every
 * rate-dependent coefficient and table, and beginBlock takes over a pending profile restore before
 * anything else in a block uses the profile. Display data is exchanged under a try-lock, so the
 * audio thread never waits for it.
 */
#include "dsp/SpectralEngine.h"

#include "dsp/FloatLanes.h"
#include "dsp/SpectralMath.h"

#include <cmath>

namespace
{
// A frame never reaches beyond 1024 bins; an empty band has lo > hi.
constexpr int kLastBin = SpectralEngine::kNumBins - 1;

// 0..1 display level of a magnitude, 1024 being 0 dB, over a range of rangeDb.
float displayLevel (float magnitude, float rangeDb) noexcept
{
    // The magnitude is divided by 1024 before conversion to dB. With rangeDb 90, a magnitude of
    // 1024 gives 1, and 1.024 (-60 dB) gives 1 - 60/90 = 0.333. The 1e-6 floor (-120 dB) clamps to
    // 0 and keeps the log finite.
    return juce::jlimit (0.0f, 1.0f,
                         1.0f + 20.0f * spectral::fastLog10 (juce::jmax (1.0e-6f, magnitude / 1024.0f)) / rangeDb);
}

// The hearing threshold grows with f^4 and leaves float range above ~30 kHz; beyond this level
// (far above anything audible) it is held, so profiles stay finite at every sample rate.
constexpr double kMaxHearingThresholdDb = 340.0;
} // namespace

// Spectrum buffers hold 2 * kFrameSize floats of interleaved re/im pairs, and the per-bin vectors
// hold kNumBins entries. The starting values (SNR 10, previous gain 1, gain floor 0.05) match what
// reset and prepare later write.
SpectralEngine::SpectralEngine()
    : frameTime ((size_t) kFrameSize, 0.0f),
      inputFifo (2 * kFrameSize, 0.0f),
      overlapAdd ((size_t) (kFrameSize + kHopSize), 0.0f),
      outputRing ((size_t) kOutputRingSize, 0.0f),
      frameSpectrum (2 * kFrameSize, 0.0f),
      window ((size_t) kFrameSize),
      synthesisWindow ((size_t) kFrameSize),
      profile ((size_t) kNumBins, 0.0f),
      measuredProfile ((size_t) kNumBins, 0.0f),
      minPower ((size_t) kNumBins, 0.0f),
      displayInputSpectrum ((size_t) kNumBins, 0.0f),
      displayOutputSpectrum ((size_t) kNumBins, 0.0f),
      displayInputPending ((size_t) kNumBins, 0.0f),
      smoothedPower ((size_t) kNumBins, 0.0f),
      meanPower ((size_t) kNumBins, 0.0f),
      powerVariance ((size_t) kNumBins, 0.0f),
      maxPower ((size_t) kNumBins, 0.0f),
      smoothedSnr ((size_t) kNumBins, 10.0f),
      prevGain ((size_t) kNumBins, 1.0f),
      prevMagnitude ((size_t) kNumBins, 0.0f),
      gainFloorCurve ((size_t) kNumBins, 0.05f),
      drySpectrum (2 * kFrameSize, 0.0f),
      magnitude ((size_t) kNumBins, 0.0f),
      fluxPrevMagnitude ((size_t) kNumBins, 0.0f),
      delayedSpectrum (2 * kFrameSize, 0.0f),
      delayedDrySpectrum (2 * kFrameSize, 0.0f),
      hearingThreshold ((size_t) kNumBins, 0.0f),
      maskThreshold ((size_t) kNumBins, 0.0f),
      reductionGamma ((size_t) kNumBins, 0.0f),
      reductionPriorGain ((size_t) kNumBins, 0.0f),
      reductionLsaGain ((size_t) kNumBins, 0.0f),
      reductionFloorWeight ((size_t) kNumBins, 0.0f),
      reductionAppliedGain ((size_t) kNumBins, 0.0f),
      reductionLsaFraction ((size_t) kNumBins, 0.0f),
      reductionLsaIndex ((size_t) kNumBins, 0),
      noiseInversePower ((size_t) kNumBins, 0.0f),
      noiseInverse ((size_t) kNumBins, 0.0f),
      noiseHearingRelief ((size_t) kNumBins, 0.0f)
{
    for (auto* v : { &trackedLifted, &hearingFloorBase, &learnPowerSum, &learntNoisePower })
        v->assign ((size_t) kNumBins, 0.0f);

    buildSharedTables();
    // Each entry depends only on the band distance j - i, so the matrix is constant along its
    // diagonals.
    for (int j = 0; j < kNumBarkBands; ++j)
        for (int i = 0; i < kNumBarkBands; ++i)
            spreadingMatrix[(size_t) j][(size_t) i] = spectral::spreading (j - i);

    for (int i = 0; i < kFrameSize; ++i)
    {
        // Symmetric Hann window (denominator N - 1). Four squared Hann windows overlapped at this
        // hop sum to about 1.5 (4 × mean of hann² = 4 × 3/8), which the 2/3 in the synthesis
        // window offsets.
        window[(size_t) i] = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / (float) (kFrameSize - 1));
        synthesisWindow[(size_t) i] = window[(size_t) i] * 0.6666667f / (float) kFrameSize;
    }
}

void SpectralEngine::buildSharedTables() { spectral::buildSpectralTables(); }

//==============================================================================
// Preparation

void SpectralEngine::prepare (double newSampleRate)
{
    buildSharedTables();
    beginBlock(); // a restore still waiting is taken over first, at the rate it stands for
    learning = false;

    // The rate is clamped to at least 1, so the divisions by fs and binHz below stay finite.
    sampleRate = juce::jmax (1.0, newSampleRate);
    recordSampleRate = sampleRate;
    const auto fs = (float) sampleRate;
    // exp(c / tau) is a per-frame one-pole coefficient for a time constant of tau seconds. At 48
    // kHz, c ≈ -0.01067, so statsCoef ≈ exp(-0.0533) ≈ 0.948, and snrSmoothCoef corresponds to 2
    // s. The two envelope coefficients are per-sample rates (about 1 / (fs × tau)), for 10 ms and
    // 1 s.
    const auto c = -(float) kHopSize / fs;

    ddAlpha = std::exp (c / 0.575f);
    learnPowerCoef = std::exp (c / 0.0326f);
    statsCoef = std::exp (c / 0.2f);
    snrSmoothCoef = std::exp (c * 0.5f);
    envAttackCoef = 1.0f - std::exp ((-1.0f / fs) / 0.01f);
    envReleaseCoef = 1.0f - std::exp (-1.0f / fs);

    // reset releases the two histories, so it must come before reserveHistories allocates them
    // again.
    reset();

    prepareDisplayBands();

    resonance.prepare (sampleRate);

    // At least 1024 frames, or the frames that kLearnSeconds spans at this rate plus 64 spare.
    historyCapacity = juce::jmax (1024, (int) std::ceil (sampleRate * kLearnSeconds / kHopSize) + 64);
    reserveHistories (historyCapacity);

    prepareHearingThreshold();
    prepareBarkBands();
    for (int k = 0; k < kNumBins; ++k)
        hearingFloorBase[(size_t) k] = hearingFloor (k, 1.0f);
    tracker.prepare (sampleRate, kHopSize, kFrameSize);
    tracking = false;
    trackerStartedFor = -1;

    // The floor is 0.05 up to 3 kHz and rises linearly to 0.35 at 8 kHz and above. For example,
    // 5.5 kHz gives 0.05 + 0.3 × 0.5 = 0.2.
    const auto binHz = fs / (float) kFrameSize;
    for (int k = 0; k < kNumBins; ++k)
        gainFloorCurve[(size_t) k] = 0.05f + 0.3f * juce::jlimit (0.0f, 1.0f, ((float) k * binHz - 3000.0f) / 5000.0f);

    // Truncates to whole bins: at 48 kHz a bin is 23.44 Hz, so 50 / 23.44 = 2.13 gives 2.
    bypassBins = (int) (50.0f / binHz);

    // Runs after sampleRate and the hearing threshold are set, because profileChanged may use
    // both.
    standProfileForCurrentRate();
    everPrepared = true;
    beginBlock(); // no block runs now: a restore waiting for the audio thread is adopted here
}

void SpectralEngine::standProfileForCurrentRate()
{
    // Only a profile held at a different, known rate is moved. The learnt noise power is dropped,
    // since it stands for the old bin spacing.
    if (profileRate > 0.0 && profileRate != sampleRate)
    {
        hasLearntNoisePower = false;
        NoiseProfileRecord::Values values;
        std::copy (profile.begin(), profile.end(), values.begin());
        const auto moved = remapProfile (values, profileRate);
        std::copy (moved.begin(), moved.end(), profile.begin());

        std::copy (measuredProfile.begin(), measuredProfile.end(), values.begin());
        const auto measuredMoved = NoiseProfileRecord::resample (values, profileRate, sampleRate);
        std::copy (measuredMoved.begin(), measuredMoved.end(), measuredProfile.begin());
    }
    profileRate = sampleRate;
    profileChanged(); // the hearing threshold may have moved with the rate even if the profile did not
    publishProfile();
}

void SpectralEngine::prepareDisplayBands()
{
    // Band i spans 20 × 1000^(i/64) to 20 × 1000^((i+1)/64) Hz, floored and ceiled to bins, so
    // neighbouring bands can share an edge bin. At 48 kHz, band 0 gives lo = floor(0.853) = 0,
    // raised to 1, and hi = ceil(0.95) = 1.
    const auto binHz = sampleRate / kFrameSize;

    for (int i = 0; i < kNumDisplayBands; ++i)
    {
        auto lo = (int) std::floor (20.0 * std::pow (1000.0, i / 64.0) / binHz);
        auto hi = (int) std::ceil (20.0 * std::pow (1000.0, (i + 1) / 64.0) / binHz);
        lo = juce::jmax (lo, 1);
        hi = juce::jmax (juce::jmin (hi, kLastBin), lo);

        // lo = 1025 and hi = 1024 make the band loops in publishInput and publishOutput run zero
        // times.
        if (lo > kLastBin) // the whole band lies above Nyquist
        {
            lo = kLastBin + 1;
            hi = kLastBin;
        }

        bandLo[(size_t) i] = lo;
        bandHi[(size_t) i] = hi;
    }
}

void SpectralEngine::prepareHearingThreshold()
{
    // The threshold in dB is taken as 96 dB below the level that maps to magnitude 1024. At 1 kHz
    // the formula gives about 3.4 dB, so (3.4 - 96) / 20 yields about 0.024. The 20 Hz floor keeps
    // bin 0 away from pow(0, -0.8).
    for (int k = 0; k < kNumBins; ++k)
    {
        // In double: the f^4 term overflows float above ~30 kHz.
        const auto f = juce::jmax (20.0, k * sampleRate / kFrameSize) * 0.001;
        const auto db = 3.64 * std::pow (f, -0.8) - 6.5 * std::exp (-0.6 * (f - 3.3) * (f - 3.3)) + 0.001 * f * f * f * f;
        hearingThreshold[(size_t) k] = (float) (std::pow (10.0, (juce::jmin (db, kMaxHearingThresholdDb) - 96.0) / 20.0) * 1024.0);
    }
}

void SpectralEngine::prepareBarkBands()
{
    // Every bin's Bark value z is compared with each equal slice of 0..24. A band's lo is the
    // first bin found in it and its hi the last. Bins with z at or above 24 fall in no band.
    const auto fs = (float) sampleRate;
    barkLo.fill (-1);
    barkHi.fill (-1);

    for (int m = 1; m < kNumBins; ++m)
    {
        const auto f = (float) m * fs / (float) kFrameSize;
        const auto z = 13.0f * std::atan (0.00076f * f) + 3.5f * std::atan ((f / 7500.0f) * (f / 7500.0f));

        for (int b = 0; b < kNumBarkBands; ++b)
        {
            const auto lower = (float) b / (float) kNumBarkBands * 24.0f;
            const auto upper = (float) (b + 1) / (float) kNumBarkBands * 24.0f;

            if (lower <= z && z < upper)
            {
                if (barkLo[(size_t) b] < 0)
                    barkLo[(size_t) b] = m;
                barkHi[(size_t) b] = m;
            }
        }
    }

    // Bands are filled in ascending order, so barkHi of the previous band is already final. The
    // bin taken here may also belong to the next band. Band 0 falls back to bin 1.
    for (int b = 0; b < kNumBarkBands; ++b)
    {
        if (barkLo[(size_t) b] >= 0)
            continue;

        // A band without a bin of its own takes the bin after the previous band, while one exists.
        const auto single = b == 0 ? 1 : barkHi[(size_t) b - 1] + 1;
        if (single <= kLastBin)
        {
            barkLo[(size_t) b] = barkHi[(size_t) b] = single;
        }
        else
        {
            barkLo[(size_t) b] = kLastBin + 1;
            barkHi[(size_t) b] = kLastBin;
        }
    }
}

void SpectralEngine::reset()
{
    std::fill (inputFifo.begin(), inputFifo.end(), 0.0f);
    std::fill (overlapAdd.begin(), overlapAdd.end(), 0.0f);
    std::fill (outputRing.begin(), outputRing.end(), 0.0f);
    std::fill (frameSpectrum.begin(), frameSpectrum.end(), 0.0f);

    // The stream starts as if preceded by silence: the first frame comes after one hop, and a hop
    // of silence waits in the ring. The delay is then kEngineDelay from the first sample on, for
    // every block size (hop of silence + FIFO of silence + the one-frame spectral delay).
    inputFill = kFrameSize - kHopSize;
    ringReadPos = 0;
    ringWritePos = kHopSize;
    ringCount = kHopSize;

    learning = false;
    learnRemaining = 0;
    learnTotal = 0;
    learnProgress = 0.0f;
    framesLearnt = 0;

    for (auto* v : { &minPower, &smoothedPower, &meanPower, &powerVariance, &maxPower, &prevMagnitude, &fluxPrevMagnitude })
        std::fill (v->begin(), v->end(), 0.0f);
    for (auto* v : { &delayedSpectrum, &drySpectrum, &delayedDrySpectrum })
        std::fill (v->begin(), v->end(), 0.0f);

    std::fill (prevGain.begin(), prevGain.end(), 1.0f);
    resonance.reset();
    std::fill (smoothedSnr.begin(), smoothedSnr.end(), 10.0f);
    envelope = 0.0f;
    profileScale = 2.0f;
    transient = 0.0f;

    // Until prepare runs again, the histories stay released.
    lowerHistory.release(); // prepare allocates them again
    upperHistory.release();
}

//==============================================================================
// Block processing

float SpectralEngine::trackEnvelope (const float* samples, int numSamples) noexcept
{
    // The largest magnitude, a NaN never winning. Without the sign bit, a float's bits order as
    // its value does, so the peak is an integer maximum over four lanes, NaNs (bits above
    // infinity's) taken as 0.
    constexpr std::int32_t magnitudeBits = 0x7fffffff, infinityBits = 0x7f800000;
    // For example, a NaN's masked bits exceed 0x7f800000 and become 0, while infinity is kept. The
    // integer maximum is turned back into a float through memcpy below.
    lanes::Int4 peakBits {};
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
    {
        auto bits = lanes::loadBits (samples + i) & magnitudeBits;
        bits = bits > infinityBits ? 0 : bits;
        peakBits = peakBits < bits ? bits : peakBits;
    }
    std::int32_t highest = 0;
    for (int j = 0; j < 4; ++j)
        highest = std::max (highest, peakBits[j]);
    float peak;
    std::memcpy (&peak, &highest, sizeof peak);
    // The tail uses jmax with the running peak first, so a NaN sample leaves the peak unchanged.
    for (; i < numSamples; ++i)
        peak = juce::jmax (peak, std::abs (samples[i]));

    // Attack while the peak rises, release otherwise. For 512 samples at 48 kHz the attack step is
    // a = 1 - exp(-512 / 480) ≈ 0.66. The clamp keeps a within 0..1 for any block size.
    const auto coef = peak > envelope ? envAttackCoef : envReleaseCoef;
    const auto a = juce::jlimit (0.0f, 1.0f, 1.0f - std::exp (-coef * (float) numSamples));
    envelope += a * (peak - envelope);
    return peak;
}

bool SpectralEngine::learnGateOpen (float peak) const noexcept
{
    // The gate opens for a peak more than 20 dB below the freshly updated envelope is excluded:
    // the peak must exceed a tenth of the envelope and also 1e-4 (-80 dB), so silence after
    // silence never opens it.
    return peak > juce::jmax (envelope * 0.1f, 1.0e-4f);
}

void SpectralEngine::beginBlock() noexcept
{
    bool ready = false, hasMeasured = false;
    double rate = 0.0;
    // When a restore is adopted, the learnt state and any running pass are dropped, and the
    // function returns without publishing.
    if (profileHandOver.tryAdopt (profile.data(), measuredProfile.data(), hasMeasured, ready, rate))
    {
        hasMeasuredProfile = hasMeasured;
        hasLearntNoisePower = false;
        // A restored profile replaces whatever a running pass would have produced.
        cancelLearning();
        profileRate = rate;
        profileReady = ready;
        profileChanged();
        return;
    }

    profileHandOver.publishIfPending (profile.data(), hasMeasuredProfile ? measuredProfile.data() : nullptr, profileReady.load(),
                                      profileRate);
}

void SpectralEngine::countDownLearning (bool gateOpen, int numSamples) noexcept
{
    // A restore waiting to be adopted wins over the pass: it must not end and overwrite it.
    if (! learning || ! gateOpen || profileHandOver.isRestorePending())
        return;

    // fetch_sub returns the count before subtracting, so old > numSamples means samples remain.
    // For example, total 48000, old 24512 and 512 samples leave 24000, which gives progress 0.5.
    // finishLearning runs once, on the block that reaches zero or below.
    const auto old = learnRemaining.fetch_sub (numSamples);

    if (old > numSamples)
    {
        const auto total = learnTotal.load();
        learnProgress = total < 1 ? 0.0f : juce::jlimit (0.0f, 1.0f, 1.0f - (float) (old - numSamples) / (float) total);
    }
    else
    {
        learnProgress = 1.0f;
        learning = false;
        finishLearning();
    }
}

void SpectralEngine::process (juce::AudioBuffer<float>& block, float amount)
{
    juce::ScopedNoDenormals noDenormals;

    const auto n = block.getNumSamples();
    if (block.getNumChannels() < 1)
        return;

    auto* samples = block.getWritePointer (0);
    // beginBlock runs before the countdown, so an adopted restore cancels learning before this
    // block could finish it.
    beginBlock();
    const auto peak = trackEnvelope (samples, n);
    countDownLearning (learnGateOpen (peak), n);
    processSamples (samples, n, amount);

    // Only channel 0 is processed. Every other channel is overwritten with its result, and their
    // own input is discarded.
    for (int ch = 1; ch < block.getNumChannels(); ++ch)
        block.copyFrom (ch, 0, block, 0, 0, n);
}

void SpectralEngine::processSamples (float* samples, int numSamples, float amount) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    for (int start = 0; start < numSamples; start += kMaxChunk)
        frameAndOutput (samples + start, juce::jmin (kMaxChunk, numSamples - start), amount);
}

void SpectralEngine::frameAndOutput (float* samples, int numSamples, float amount) noexcept
{
    for (int consumed = 0; consumed < numSamples;)
    {
        // The FIFO is filled up to one frame at a time. After each full frame it shifts left by a
        // hop, which leaves 1536 samples for the next one. The copy overlaps its source, which
        // std::copy permits, because the destination starts before the source.
        const auto m = juce::jmin (numSamples - consumed, kFrameSize - inputFill);
        std::copy (samples + consumed, samples + consumed + m, inputFifo.begin() + inputFill);
        inputFill += m;
        consumed += m;

        if (inputFill >= kFrameSize)
        {
            processFrame (amount);
            std::copy (inputFifo.begin() + kHopSize, inputFifo.begin() + kFrameSize, inputFifo.begin());
            inputFill -= kHopSize;
        }
    }

    // The ring always holds at least this block's worth: it starts with a hop of silence and gains
    // a hop for every hop consumed.
    jassert (ringCount >= numSamples);
    // By the invariant, the ring holds at least 512 + numSamples - 511 samples here, because fewer
    // than a hop's worth of input is still waiting in the FIFO.
    for (int done = 0; done < numSamples;)
    {
        const auto run = juce::jmin (numSamples - done, kOutputRingSize - ringReadPos);
        std::copy_n (outputRing.begin() + ringReadPos, run, samples + done);
        ringReadPos = (ringReadPos + run) % kOutputRingSize;
        ringCount -= run;
        done += run;
    }
}

//==============================================================================
// Frame pipeline

void SpectralEngine::processFrame (float amount) noexcept
{
    // Display publishing happens only while requests remain, and each frame uses up one.
    const auto live = displayRequestCountdown.load() > 0;
    if (live)
        displayRequestCountdown.fetch_sub (1);

    auto* spectrum = frameSpectrum.data();
    juce::FloatVectorOperations::multiply (frameTime.data(), inputFifo.data(), window.data(), kFrameSize);
    fft.forward (frameTime.data(), spectrum);

    // Bins 0..1024 are read from the interleaved pairs, which includes the Nyquist bin at index
    // 1024.
    for (int k = 0; k < kNumBins; ++k)
    {
        const auto re = spectrum[2 * k], im = spectrum[2 * k + 1];
        magnitude[(size_t) k] = std::sqrt (re * re + im * im);
    }

    measureTransient();

    if (live)
        publishInput (amount);

    // The unprocessed spectrum travels through the same one-frame delay, so the monitor can
    // switch at any frame and still subtract the matching dry frame.
    std::copy (spectrum, spectrum + 2 * kNumBins, drySpectrum.begin());

    const auto isLearning = learning.load();
    // Noise following pauses during a learning pass.
    followNoise (trackNoise.load() && ! isLearning);
    const auto ready = noiseKnown();
    const auto monitor = noiseMonitor.load();
    const auto strength = resoStrength.load();
    const auto reduce = ready && amount > 1.0e-6f;
    const auto resonanceOn = resoOn.load() && strength > 1.0e-6f;
    const auto wholeBand = fullBand.load();

    // A learning frame only accumulates and is passed out unchanged. Reduction gains are applied
    // whenever the noise is known and either the amount is non-zero or the monitor is on.
    if (isLearning)
    {
        accumulateLearning();
        ++framesLearnt;
    }
    else if (ready && (amount > 1.0e-6f || monitor))
    {
        applyReductionGains (amount, monitor, wholeBand);
    }

    // This frame outputs the previous frame's spectrum.
    auto* out = delayedSpectrum.data();

    if (! isLearning)
    {
        // The resonance stage is given this frame's magnitudes, but it scales out, which holds the
        // previous frame's spectrum.
        if (resonanceOn)
            resonance.process (magnitude.data(), ready ? activeProfile (wholeBand) : nullptr,
                               { strength, resoLowHz.load(), resoHighHz.load() }, transient, out);

        if (monitor)
        {
            // In monitor mode the output becomes delayed dry minus processed, negated: what the
            // processing removed. With nothing enabled to remove anything, it is silence.
            if (reduce || resonanceOn)
                juce::FloatVectorOperations::subtract (out, delayedDrySpectrum.data(), out, 2 * kNumBins);
            else
                juce::FloatVectorOperations::clear (out, 2 * kNumBins);
        }
    }

    if (live)
        publishOutput (out);

    fft.inverse (out, frameTime.data());
    juce::FloatVectorOperations::addWithMultiply (overlapAdd.data(), frameTime.data(), synthesisWindow.data(), kFrameSize);

    // The processed spectrum becomes next frame's output. The old delayed buffer is reused and is
    // overwritten by the next FFT.
    std::swap (frameSpectrum, delayedSpectrum);
    std::swap (drySpectrum, delayedDrySpectrum);

    appendToOutputRing();
}

void SpectralEngine::measureTransient() noexcept
{
    // Spectral flux against the last frame, over the frame's total magnitude (bins 1..1024).
    float flux = 0.0f, total = 0.0f;
    // The reference path adds in bin order. The lane path adds in another order, so the two sums
    // may differ in their last bits.
    if (referenceMaths)
    {
        for (int k = 1; k < kNumBins; ++k)
        {
            const auto m = magnitude[(size_t) k];
            flux += juce::jmax (0.0f, m - fluxPrevMagnitude[(size_t) k]);
            total += m;
        }
    }
    else
    {
        // Eight running sums side by side (bin k in sum k % 8), added up in order at the end: one
        // long chain of additions would wait on each one before.
        const auto* m = magnitude.data() + 1;
        const auto* last = fluxPrevMagnitude.data() + 1;
        constexpr int n = kNumBins - 1;
        static_assert (n % 8 == 0);
        const lanes::Float4 zero {};
        lanes::Float4 fluxLow {}, fluxHigh {}, totalLow {}, totalHigh {};
        for (int k = 0; k < n; k += 8)
        {
            const auto low = lanes::loadFloats (m + k), high = lanes::loadFloats (m + k + 4);
            const auto riseLow = low - lanes::loadFloats (last + k), riseHigh = high - lanes::loadFloats (last + k + 4);
            fluxLow += riseLow > 0.0f ? riseLow : zero;
            fluxHigh += riseHigh > 0.0f ? riseHigh : zero;
            totalLow += low;
            totalHigh += high;
        }
        for (int i = 0; i < 4; ++i)
        {
            flux += fluxLow[i];
            total += totalLow[i];
        }
        for (int i = 0; i < 4; ++i)
        {
            flux += fluxHigh[i];
            total += totalHigh[i];
        }
    }

    // A flux ratio of 0.25 maps to 0 and 0.40 to 1, so 0.325 gives 0.5.
    transient = juce::jlimit (0.0f, 1.0f, (flux / (total + 1.0e-6f) - 0.25f) / 0.15f);
    std::copy (magnitude.begin(), magnitude.end(), fluxPrevMagnitude.begin());
}

void SpectralEngine::appendToOutputRing() noexcept
{
    // The ring size is a multiple of the hop, so a hop never wraps.
    static_assert (kOutputRingSize % kHopSize == 0);
    std::copy_n (overlapAdd.begin(), kHopSize, outputRing.begin() + ringWritePos);
    ringWritePos = (ringWritePos + kHopSize) % kOutputRingSize;
    ringCount += kHopSize;
    jassert (ringCount <= kOutputRingSize);

    // Only the first kFrameSize samples take part: after the hop is written out they shift down,
    // and the freed tail is zeroed for the next overlap-add.
    std::copy (overlapAdd.begin() + kHopSize, overlapAdd.begin() + kFrameSize, overlapAdd.begin());
    std::fill (overlapAdd.begin() + (kFrameSize - kHopSize), overlapAdd.begin() + kFrameSize, 0.0f);
}

//==============================================================================
// Display publishing: try-lock only, a busy lock skips this frame's update.

void SpectralEngine::publishInput (float amount) noexcept
{
    const juce::ScopedTryLock lock (displayLock);
    if (! lock.isLocked())
        return;

    for (int k = 0; k < kNumBins; ++k)
        displayInputSpectrum[(size_t) k] = displayLevel (magnitude[(size_t) k], 90.0f);

    // The visible input spectrum is the previous frame's, in step with the one-frame output delay.
    std::swap (displayInputSpectrum, displayInputPending);

    const auto ready = noiseKnown();
    const auto* shownProfile = activeProfile (fullBand.load());

    for (int i = 0; i < kNumDisplayBands; ++i)
    {
        // Each band takes the largest bin magnitude in its range. The profile level stays 0, which
        // displays as 0, while no noise is known.
        float o = 0.0f, t = 0.0f;
        for (int k = bandLo[(size_t) i]; k <= bandHi[(size_t) i]; ++k)
        {
            o = juce::jmax (o, magnitude[(size_t) k]);
            if (ready)
                t = juce::jmax (t, shownProfile[(size_t) k]);
        }

        bandInputLevels[(size_t) i] = displayLevel (o, 60.0f);
        bandProfileLevels[(size_t) i] = displayLevel (t, 60.0f);

        float reduction = 0.0f;
        if (ready && o > 1.0e-6f && amount > 1.0e-6f)
        {
            const auto gamma = o * o / (t * t + 1.0e-12f);
            const auto xi = juce::jmax (gamma - 1.0f, 0.0f);
            const auto g0 = xi / (xi + 1.0f);
            const auto g = g0 * std::exp (0.5f * spectral::exponentialIntegral (g0 * gamma));
            reduction = (1.0f - juce::jlimit (0.1f, 1.0f, g)) * amount;
        }
        bandReduction[(size_t) i] = reduction;
    }
}

void SpectralEngine::publishOutput (const float* out) noexcept
{
    const juce::ScopedTryLock lock (displayLock);
    if (! lock.isLocked())
        return;

    // Magnitudes are recomputed from the spectrum actually sent to the inverse FFT, including
    // monitor output.
    const auto binMagnitude = [out] (int k) { return std::sqrt (out[2 * k] * out[2 * k] + out[2 * k + 1] * out[2 * k + 1]); };

    for (int k = 0; k < kNumBins; ++k)
        displayOutputSpectrum[(size_t) k] = displayLevel (binMagnitude (k), 90.0f);

    for (int i = 0; i < kNumDisplayBands; ++i)
    {
        float o = 0.0f;
        for (int k = bandLo[(size_t) i]; k <= bandHi[(size_t) i]; ++k)
            o = juce::jmax (o, binMagnitude (k));
        bandOutputLevels[(size_t) i] = displayLevel (o, 60.0f);
    }
}

bool SpectralEngine::tryCopyDisplayData (DisplayData& destination) const
{
    // On a busy lock this returns false and leaves destination untouched, so the caller keeps its
    // previous data.
    const juce::ScopedTryLock lock (displayLock);
    if (! lock.isLocked())
        return false;

    std::copy (displayInputSpectrum.begin(), displayInputSpectrum.end(), destination.inputSpectrum.begin());
    std::copy (displayOutputSpectrum.begin(), displayOutputSpectrum.end(), destination.outputSpectrum.begin());
    destination.bandInputLevels = bandInputLevels;
    destination.bandProfileLevels = bandProfileLevels;
    destination.bandReduction = bandReduction;
    destination.bandOutputLevels = bandOutputLevels;
    return true;
}
