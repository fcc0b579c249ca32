#pragma once

#include "dsp/AlignedAllocator.h"
#include "dsp/BinHeaps.h"
#include "dsp/ProfileHandOver.h"
#include "dsp/ReductionPasses.h"
#include "dsp/RealFft.h"
#include "dsp/ResonanceSuppressor.h"
#include "dsp/TrackedNoise.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

// The per-channel short-time Fourier engine: 2048-sample Hann frames every 512 samples, noise
// learning, log-spectral-amplitude noise reduction, resonance suppression, the noise-monitor
// (delta) output and the display feed for the editor.
//
// Its output is its input delayed by exactly kEngineDelay samples, whatever the block sizes and
// whatever the mode. After reset the input FIFO holds kFrameSize - kHopSize samples of silence (so
// the very first samples are fully reconstructed), the output ring holds kHopSize samples of
// silence (so it never runs empty), and every frame outputs the spectrum of the frame before it.
class SpectralEngine
{
public:
    static constexpr int kFrameSize = 2048;
    static constexpr int kHopSize = 512;
    static constexpr int kNumBins = kFrameSize / 2 + 1;
    static constexpr int kEngineDelay = kFrameSize + kHopSize;
    static constexpr int kNumDisplayBands = 64;
    static constexpr int kNumBarkBands = 25;
    static constexpr int kOutputRingSize = 8192;
    // Blocks are framed in chunks of at most this many samples, so the output ring (which holds at
    // most a chunk plus one hop unread) can never overflow, whatever the host's block size.
    static constexpr int kMaxChunk = 4096;
    static constexpr double kLearnSeconds = 8.0;
    static constexpr int kDisplayRequestFrames = 16;

    SpectralEngine();

    // Builds the process-wide maths tables on its first call; later calls do nothing.
    static void buildSharedTables();

    void prepare (double newSampleRate);
    void reset();

    // Processes channel 0 of the block in place (all steps below, learn countdown included) and
    // copies the result into any further channels.
    void process (juce::AudioBuffer<float>& block, float amount);

    // The steps of process, for a caller that couples several engines' learn passes.
    float trackEnvelope (const float* samples, int numSamples) noexcept; // returns the block's peak
    bool learnGateOpen (float peak) const noexcept;
    void countDownLearning (bool gateOpen, int numSamples) noexcept;
    void processSamples (float* samples, int numSamples, float amount) noexcept;

    void startLearning();

    // The plain per-bin maths (exp of the E1 table, libm's log10) in place of the vectorised
    // forms, which the tests hold to it. Set it before processing.
    void useReferenceMaths (bool shouldUse) noexcept { referenceMaths = shouldUse; }

    // The instruction set the vectorised maths runs on: the widest the processor has unless a
    // test asks for another (which must give the same bits). Set it before processing.
    void useInstructionSet (reduction::InstructionSet set) noexcept
    {
        instructionSet = reduction::isAvailable (set) ? set : reduction::InstructionSet::baseline;
    }

    // Audio thread, at the start of every block: adopts a restored profile (cancelling a learn
    // pass) and retries a publication the save side held up. Also safe whenever no block runs.
    void beginBlock() noexcept;

    // The saved record of the profile (kept in the host's state) and its restore. Both may run on
    // any thread while the audio thread processes; a restore takes effect at the next block.
    std::unique_ptr<juce::XmlElement> createProfileXml (const juce::String& tag) const;
    void restoreProfileXml (const juce::XmlElement& element);
    void restoreProfile (const NoiseProfileRecord::Contents& contents); // a record already read

    // What a save writes: the profile as it stands (a restore still waiting included) and the
    // rate it stands for. Any thread.
    NoiseProfileRecord::Contents currentProfile() const;

    // --- Shared with the processor and the editor -------------------------------------------
    std::atomic<bool> profileReady { false };
    std::atomic<bool> learning { false };
    std::atomic<int> learnRemaining { 0 };
    std::atomic<int> learnTotal { 0 };
    std::atomic<float> learnProgress { 0.0f };
    std::atomic<bool> noiseMonitor { false };

    // Full band: the lowest bins are reduced like the others, against the profile as measured
    // instead of the one lifted to the threshold of hearing. A learn pass keeps both, so the mode
    // may change at any block. Off is the designed behaviour.
    std::atomic<bool> fullBand { false };

    // Track Noise: the noise the reduction works against follows the input from frame to frame,
    // starting from the learnt profile (or, with none, from the input itself, so it cleans without
    // a learn pass). The learnt profile itself stays as it was: the tracked noise is working state.
    std::atomic<bool> trackNoise { false };

    std::atomic<bool> resoOn { false };
    std::atomic<float> resoStrength { 0.0f };
    std::atomic<float> resoLowHz { 200.0f };
    std::atomic<float> resoHighHz { 8000.0f };

    // The editor stores kDisplayRequestFrames here; the engine publishes while it counts down.
    std::atomic<int> displayRequestCountdown { 0 };

    // What the engine publishes for the editor, spectra as 0..1 over 90 dB, bands over 60 dB.
    struct DisplayData
    {
        std::array<float, kNumBins> inputSpectrum {}, outputSpectrum {};
        std::array<float, kNumDisplayBands> bandInputLevels {}, bandProfileLevels {}, bandReduction {},
            bandOutputLevels {};
    };

    // Copies the published display data if the lock is free right now; never waits.
    bool tryCopyDisplayData (DisplayData& destination) const;

    // The lock the display data is published under (tests hold it to play a busy engine).
    const juce::CriticalSection& getDisplayLock() const noexcept { return displayLock; }

    // --- Read-only views, for the state, the editor and tests ---------------------------------
    const std::vector<float>& getProfile() const noexcept { return profile; }
    // The profile before the lift (what full band uses), when one is known.
    const std::vector<float>* getMeasuredProfile() const noexcept { return hasMeasuredProfile ? &measuredProfile : nullptr; }
    float getProfileScale() const noexcept { return profileScale; }
    float getEnvelope() const noexcept { return envelope; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getBypassBins() const noexcept { return bypassBins; }
    const std::array<int, kNumDisplayBands>& getBandLo() const noexcept { return bandLo; }
    const std::array<int, kNumDisplayBands>& getBandHi() const noexcept { return bandHi; }
    const std::array<int, kNumBarkBands>& getBarkLo() const noexcept { return barkLo; }
    const std::array<int, kNumBarkBands>& getBarkHi() const noexcept { return barkHi; }
    const std::vector<float>& getHearingThreshold() const noexcept { return hearingThreshold; }
    const std::vector<float>& getGainFloorCurve() const noexcept { return gainFloorCurve; }

private:
    // Frame pipeline (SpectralEngine.cpp).
    void frameAndOutput (float* samples, int numSamples, float amount) noexcept;
    void processFrame (float amount) noexcept;
    void measureTransient() noexcept;
    void publishInput (float amount) noexcept;
    void publishOutput (const float* out) noexcept;
    void appendToOutputRing() noexcept;

    void publishProfile() noexcept
    {
        profileHandOver.publish (profile.data(), hasMeasuredProfile ? measuredProfile.data() : nullptr, profileReady.load(), profileRate);
    }

    // The profile this frame reduces against: the measured one in full band when there is one,
    // else the lifted one (a profile saved before both were kept serves both modes).
    const float* activeProfile (bool wholeBand) const noexcept
    {
        if (tracking)
            return wholeBand ? tracker.getMagnitude() : trackedLifted.data();
        return wholeBand && hasMeasuredProfile ? measuredProfile.data() : profile.data();
    }

    // Tracking (SpectralEngineTracking.cpp): restarts the tracker when it is switched on or the
    // learnt profile changes, and follows this frame.
    void followNoise (bool wanted) noexcept;

    // Whether the reduction has a noise to work against: a learnt profile, or the tracked noise.
    bool noiseKnown() const noexcept { return profileReady.load() || tracking; }
    void cancelLearning() noexcept;

    // Learning (SpectralEngineLearning.cpp).
    void reserveHistories (int entries);
    // The floor a learnt profile bin is lifted to: the threshold of hearing, weighted by frequency
    // and scaled by the input level (levelScale 0.125..4).
    float hearingFloor (int bin, float levelScale) const noexcept;

    // Profiles at another rate (SpectralEngineProfile.cpp): moved onto this rate's bins by
    // frequency, then lifted to the hearing floor. Off the audio thread only.
    NoiseProfileRecord::Values remapProfile (const NoiseProfileRecord::Values& values, double fromRate) const;
    void standProfileForCurrentRate();
    void accumulateLearning() noexcept;
    void pushHistory (int bin, float smoothedPowerValue) noexcept;
    void finishLearning() noexcept;

    // Reduction (SpectralEngineReduction.cpp).
    void computeMaskingThreshold() noexcept;
    void applyReductionGains (float amount, bool monitor, bool wholeBand) noexcept;
    void profileChanged() noexcept { ++profileVersion; } // after every write to either profile

    // Preparation tables (SpectralEngine.cpp).
    void prepareDisplayBands();
    void prepareBarkBands();
    void prepareHearingThreshold();

    RealFft fft { 11 };
    AlignedFloats frameTime; // windowed frame before the forward FFT, resynthesis after the inverse

    std::vector<float> inputFifo;
    int inputFill = 0;
    std::vector<float> overlapAdd;
    std::vector<float> outputRing;
    int ringWritePos = 0, ringReadPos = 0, ringCount = 0;
    AlignedFloats frameSpectrum;
    std::vector<float> window;
    std::vector<float> synthesisWindow; // window x 2/3 / 2048: Hann^2 overlap sum 1.5, unnormalised inverse

    std::vector<float> profile;         // lifted to the hearing floor: the designed mode's
    std::vector<float> measuredProfile; // as learnt: full band's
    bool hasMeasuredProfile = false;    // audio side only
    ProfileHandOver profileHandOver;
    std::atomic<double> recordSampleRate { 44100.0 }; // the rate the engine is prepared at
    std::atomic<bool> everPrepared { false };
    double profileRate = 0.0; // the rate `profile` stands for (0: not known); audio side only

    std::vector<float> minPower;
    int framesLearnt = 0;

    double sampleRate = 44100.0;
    float ddAlpha = 0.98f;
    float learnPowerCoef = 0.7f;

    mutable juce::CriticalSection displayLock;
    std::array<float, kNumDisplayBands> bandInputLevels {}, bandProfileLevels {}, bandReduction {};
    std::array<int, kNumDisplayBands> bandLo {}, bandHi {};
    std::array<float, kNumDisplayBands> bandOutputLevels {};
    std::vector<float> displayInputSpectrum, displayOutputSpectrum, displayInputPending;

    int historyCapacity = 1024;
    std::vector<float> smoothedPower, meanPower, powerVariance, maxPower;
    float statsCoef = 0.95f;
    BinHeaps<std::less<float>> lowerHistory;     // max-heaps: the smallest quarter of each bin's values
    BinHeaps<std::greater<float>> upperHistory; // min-heaps: the rest
    int historyLimit = 0; // values a pass keeps per bin: the planned pass plus a margin

    float envelope = 0.0f;
    float envAttackCoef = 0.0f, envReleaseCoef = 0.0f;
    float profileScale = 2.0f;
    std::vector<float> smoothedSnr;
    float snrSmoothCoef = 0.995f;
    std::vector<float> prevGain, prevMagnitude;
    std::vector<float> gainFloorCurve;
    int bypassBins = 0;

    AlignedFloats drySpectrum;
    std::vector<float> magnitude;
    std::vector<float> fluxPrevMagnitude;
    AlignedFloats delayedSpectrum;
    AlignedFloats delayedDrySpectrum;
    float transient = 0.0f;

    std::vector<float> hearingThreshold;
    std::array<int, kNumBarkBands> barkLo {}, barkHi {};
    std::vector<float> maskThreshold;
    ResonanceSuppressor resonance;

    TrackedNoise tracker;
    bool tracking = false;          // the tracked noise stands in for the profile this frame
    int trackerStartedFor = -1;     // the profile version the tracker started from
    bool trackerStartedReady = false;
    std::vector<float> trackedLifted, hearingFloorBase; // the tracked noise lifted as a learn pass lifts; its floor
    std::vector<float> learnPowerSum, learntNoisePower; // a learn pass's mean power per bin, for the tracker
    bool hasLearntNoisePower = false; // for the profile learnt last, at this rate; audio side only
    std::array<std::array<float, kNumBarkBands>, kNumBarkBands> spreadingMatrix {}; // [target][masker]

    // Per-frame scratch of the reduction passes.
    std::vector<float> reductionGamma, reductionPriorGain, reductionLsaGain, reductionFloorWeight, reductionAppliedGain;
    std::vector<float> reductionLsaFraction;
    std::vector<std::int32_t> reductionLsaIndex;

    // What the reduction needs of the profile in reciprocal form, built again (on the audio
    // thread, once) whenever the profile or the full-band choice has changed since.
    std::vector<float> noiseInversePower, noiseInverse, noiseHearingRelief;
    int profileVersion = 0;
    int reciprocalsVersion = -1;
    bool reciprocalsWholeBand = false;
    bool reciprocalsTracked = false; // made from the tracked noise, which moves every frame

    bool referenceMaths = false;
    reduction::InstructionSet instructionSet = reduction::widestAvailable();
};
