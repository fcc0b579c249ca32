/*
 * Implements the spin-locked exchange. stage writes a restore and raises restorePending. On the
 * audio thread, tryAdopt copies the restore out and into the published slot, then clears both
 * pending flags. publish try-locks and defers to publishIfPending when the lock is busy. latest
 * serves the staged copy while a restore is pending, else the published one.
 */
#include "dsp/ProfileHandOver.h"

void ProfileHandOver::stage (const Values& values, const std::optional<Values>& measured, bool ready, double sampleRate)
{
    const juce::SpinLock::ScopedLockType hold (lock);
    staged = values;
    stagedHasMeasured = measured.has_value();
    if (measured)
        stagedMeasured = *measured;
    stagedReady = ready;
    stagedRate = sampleRate;
    restorePending = true;
}

NoiseProfileRecord::Contents ProfileHandOver::latest() const
{
    const juce::SpinLock::ScopedLockType hold (lock);
    // A save made between stage and adoption writes the restore rather than the older published
    // profile.
    if (restorePending.load())
        return { staged, stagedReady, stagedRate, stagedHasMeasured ? std::optional<Values> (stagedMeasured) : std::nullopt };
    return { published, publishedReady, publishedRate, publishedHasMeasured ? std::optional<Values> (publishedMeasured) : std::nullopt };
}

bool ProfileHandOver::tryAdopt (float* profile, float* measured, bool& hasMeasured, bool& ready, double& sampleRate) noexcept
{
    // This atomic check lets the audio thread skip the lock on most blocks.
    if (! restorePending.load())
        return false;

    const juce::SpinLock::ScopedTryLockType hold (lock);
    if (! hold.isLocked())
        return false;

    std::copy (staged.begin(), staged.end(), profile);
    // `measured` must hold a full Values even when none was staged, since it is copied regardless.
    std::copy (stagedMeasured.begin(), stagedMeasured.end(), measured);
    hasMeasured = stagedHasMeasured;
    ready = stagedReady;
    sampleRate = stagedRate;
    // Mirroring into the published slot lets latest return the adopted profile once restorePending
    // clears.
    published = staged;
    publishedMeasured = stagedMeasured;
    publishedHasMeasured = stagedHasMeasured;
    publishedReady = stagedReady;
    publishedRate = stagedRate;
    restorePending = false;
    publishPending = false;
    return true;
}

void ProfileHandOver::publish (const float* profile, const float* measured, bool ready, double sampleRate) noexcept
{
    const juce::SpinLock::ScopedTryLockType hold (lock);
    if (! hold.isLocked())
    {
        // The audio thread never waits. The publication is only remembered.
        publishPending = true;
        return;
    }

    // `profile` must hold published.size() values.
    std::copy (profile, profile + published.size(), published.begin());
    publishedHasMeasured = measured != nullptr;
    if (measured != nullptr)
        std::copy (measured, measured + publishedMeasured.size(), publishedMeasured.begin());
    publishedReady = ready;
    publishedRate = sampleRate;
    publishPending = false;
}

void ProfileHandOver::publishIfPending (const float* profile, const float* measured, bool ready, double sampleRate) noexcept
{
    if (publishPending)
        publish (profile, measured, ready, sampleRate);
}
