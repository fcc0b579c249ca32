#include "dsp/ProfileHandOver.h"

void ProfileHandOver::stage (const Values& values, bool ready)
{
    const juce::SpinLock::ScopedLockType hold (lock);
    staged = values;
    stagedReady = ready;
    restorePending = true;
}

NoiseProfileRecord::Contents ProfileHandOver::latest() const
{
    const juce::SpinLock::ScopedLockType hold (lock);
    if (restorePending.load())
        return { staged, stagedReady };
    return { published, publishedReady };
}

bool ProfileHandOver::tryAdopt (float* profile, bool& ready) noexcept
{
    if (! restorePending.load())
        return false;

    const juce::SpinLock::ScopedTryLockType hold (lock);
    if (! hold.isLocked())
        return false;

    std::copy (staged.begin(), staged.end(), profile);
    ready = stagedReady;
    published = staged;
    publishedReady = stagedReady;
    restorePending = false;
    publishPending = false;
    return true;
}

void ProfileHandOver::publish (const float* profile, bool ready) noexcept
{
    const juce::SpinLock::ScopedTryLockType hold (lock);
    if (! hold.isLocked())
    {
        publishPending = true;
        return;
    }

    std::copy (profile, profile + published.size(), published.begin());
    publishedReady = ready;
    publishPending = false;
}

void ProfileHandOver::publishIfPending (const float* profile, bool ready) noexcept
{
    if (publishPending)
        publish (profile, ready);
}
