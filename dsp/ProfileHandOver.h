#pragma once

#include "dsp/NoiseProfileRecord.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

// Moves noise profiles between the audio thread, which owns the engine's working copy, and the
// threads that save and restore state. A restore is staged here and adopted by the audio thread
// at the start of its next block; the audio thread publishes every profile it finishes, so a save
// never reads a half-written one. The audio thread only ever try-locks.
class ProfileHandOver
{
public:
    using Values = NoiseProfileRecord::Values;

    // --- Save and restore side (may wait briefly for the lock) ---------------------------------
    // `sampleRate`: the rate the values stand for (0 when unknown); `measured`: the profile before
    // the lift to the hearing floor, when known.
    void stage (const Values& values, const std::optional<Values>& measured, bool ready, double sampleRate);

    // What a save writes: a restore still waiting to be adopted, else the last published profile.
    NoiseProfileRecord::Contents latest() const;

    bool isRestorePending() const noexcept { return restorePending.load(); }

    // --- Audio side ------------------------------------------------------------------------------
    // Copies a staged restore into `profile` (and `measured`, setting hasMeasured) and returns
    // true, if one is waiting and the lock is free; the caller then stores the ready flag (values
    // first, then the flag).
    bool tryAdopt (float* profile, float* measured, bool& hasMeasured, bool& ready, double& sampleRate) noexcept;

    // Makes the audio thread's current profile what a save sees (`measured` may be null). If the
    // lock is busy the publication is remembered and retried by publishIfPending.
    void publish (const float* profile, const float* measured, bool ready, double sampleRate) noexcept;
    void publishIfPending (const float* profile, const float* measured, bool ready, double sampleRate) noexcept;

private:
    mutable juce::SpinLock lock;
    Values staged {}, published {}, stagedMeasured {}, publishedMeasured {};
    bool stagedHasMeasured = false, publishedHasMeasured = false;
    bool stagedReady = false, publishedReady = false;
    double stagedRate = 0.0, publishedRate = 0.0;
    std::atomic<bool> restorePending { false };
    bool publishPending = false; // audio thread only
};
