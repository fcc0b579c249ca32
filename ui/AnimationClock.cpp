/*
 * A shared atomic freeze value replaces the JUCE millisecond counter whenever it is nonzero, so
 * every caller of now sees the same frozen time.
 */
#include "ui/AnimationClock.h"

#include <atomic>

namespace
{
std::atomic<juce::uint32> frozenAt { 0 };
}

juce::uint32 AnimationClock::now() noexcept
{
    const auto frozen = frozenAt.load (std::memory_order_relaxed);
    return frozen != 0 ? frozen : juce::Time::getMillisecondCounter();
}

void AnimationClock::freezeAt (juce::uint32 milliseconds) noexcept { frozenAt.store (milliseconds, std::memory_order_relaxed); }
