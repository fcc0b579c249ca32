/*
 * A watcher thread sleeps until the deadline or until finish; the destructor finishes and then
 * joins, so onExpiry runs at most once and never afterwards.
 */
#include "feedback/ExchangeDeadline.h"

#include <chrono>

ExchangeDeadline::ExchangeDeadline (int milliseconds, std::function<void()> onExpiry)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    watcher = std::thread ([this, end, onExpiry = std::move (onExpiry)]
    {
        std::unique_lock<std::mutex> guard (mutex);
        // True means finish set the flag first; the predicate also absorbs spurious wakes.
        if (wake.wait_until (guard, end, [this] { return finished; }))
            return;
        expired = true;
        guard.unlock(); // onExpiry may take locks of its own
        if (onExpiry)
            onExpiry();
    });
}

ExchangeDeadline::~ExchangeDeadline()
{
    finish();
    watcher.join();
}

void ExchangeDeadline::finish()
{
    {
        const std::lock_guard<std::mutex> guard (mutex);
        finished = true;
    }
    wake.notify_all();
}
