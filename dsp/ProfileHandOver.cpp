#include "dsp/ProfileHandOver.h"

void ProfileHandOver::stage (const Values& values, bool ready, double sampleRate)
{
    const juce::SpinLock::ScopedLockType hold (lock);
    staged = values;
    stagedReady = ready;
    stagedRate = sampleRate;
    restorePending = true;
}

NoiseProfileRecord::Contents ProfileHandOver::latest() const
{
    const juce::SpinLock::ScopedLockType hold (lock);
    if (restorePending.load())
        return { staged, stagedReady, stagedRate };
    return { published, publishedReady, publishedRate };
}

bool ProfileHandOver::tryAdopt (float* profile, bool& ready, double& sampleRate) noexcept
{
    if (! restorePending.load())
        return false;

    const juce::SpinLock::ScopedTryLockType hold (lock);
    if (! hold.isLocked())
        return false;

    std::copy (staged.begin(), staged.end(), profile);
    ready = stagedReady;
    sampleRate = stagedRate;
    published = staged;
    publishedReady = stagedReady;
    publishedRate = stagedRate;
    restorePending = false;
    publishPending = false;
    return true;
}

void ProfileHandOver::publish (const float* profile, bool ready, double sampleRate) noexcept
{
    const juce::SpinLock::ScopedTryLockType hold (lock);
    if (! hold.isLocked())
    {
        publishPending = true;
        return;
    }

    std::copy (profile, profile + published.size(), published.begin());
    publishedReady = ready;
    publishedRate = sampleRate;
    publishPending = false;
}

void ProfileHandOver::publishIfPending (const float* profile, bool ready, double sampleRate) noexcept
{
    if (publishPending)
        publish (profile, ready, sampleRate);
}
