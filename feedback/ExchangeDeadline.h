#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// One bound on a whole network exchange. A blocking stream bounds each connect and each stall,
// but a reply trickled a few bytes at a time passes every such check; this watches the clock from
// a thread of its own and calls `onExpiry` once when the time is up, unless `finish` came first.
class ExchangeDeadline
{
public:
    ExchangeDeadline (int milliseconds, std::function<void()> onExpiry);

    // Finishes and waits for the watcher: `onExpiry` never runs after this.
    ~ExchangeDeadline();

    void finish();
    bool hasExpired() const noexcept { return expired.load(); }

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool finished = false; // guarded by mutex
    std::atomic<bool> expired { false };
    std::thread watcher;
};
