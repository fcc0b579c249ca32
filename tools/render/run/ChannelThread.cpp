#include "tools/render/run/ChannelThread.h"

#include "tools/render/run/CpuTime.h"

#include <juce_audio_basics/juce_audio_basics.h>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
 #include <immintrin.h>
#endif

namespace
{
// At most about 100 to 500 microseconds of spinning, longer than the gap between two blocks of a
// render; at least a few, so a budget that fell can grow again when waits turn short.
constexpr int kMaxSpins = 1 << 13;
constexpr int kMinSpins = 1 << 4;

void spinPause() noexcept
{
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
    _mm_pause();
#endif
}
} // namespace

ChannelThread::ChannelThread() : postSpins (kMaxSpins), finishSpins (kMaxSpins), thread ([this] { run(); }) {}

ChannelThread::~ChannelThread() { stop(); }

double ChannelThread::stop()
{
    if (thread.joinable())
    {
        setState (quitting);
        thread.join();
    }
    return cpuSecondsUsed;
}

void ChannelThread::setState (State next) noexcept
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        state.store (next, std::memory_order_release);
    }
    changed.notify_all();
}

ChannelThread::State ChannelThread::awaitEither (State a, State b, int& spins) noexcept
{
    const auto reached = [&]
    {
        const auto now = state.load (std::memory_order_acquire);
        return now == a || now == b;
    };

    for (int i = 0; i < spins; ++i)
    {
        if (reached())
        {
            // Spinning paid: next time allow at least twice what this wait needed.
            spins = juce::jmin (kMaxSpins, juce::jmax (spins, 2 * (i + 1)));
            return (State) state.load (std::memory_order_acquire);
        }
        spinPause();
    }

    // It did not: the other side was slow or could not run. Spin half as long next time.
    spins = juce::jmax (kMinSpins, spins / 2);
    std::unique_lock<std::mutex> lock (mutex);
    changed.wait (lock, reached);
    return (State) state.load (std::memory_order_acquire);
}

void ChannelThread::start (Job& next) noexcept
{
    job = &next;
    setState (posted);
}

void ChannelThread::wait() noexcept
{
    awaitEither (finished, finished, finishSpins);
    state.store (idle, std::memory_order_relaxed); // nobody waits for idle: no wake-up needed
}

void ChannelThread::run()
{
    // The same float environment as the processor's block (subnormals flushed), so the right
    // channel comes out bit for bit as it would on the calling thread.
    juce::ScopedNoDenormals noDenormals;

    while (awaitEither (posted, quitting, postSpins) == posted)
    {
        job->run();
        setState (finished);
    }
    cpuSecondsUsed = threadCpuSeconds();
}
