#pragma once

#include "plugin/ChannelWorker.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// The renderer's second thread for the right channel's share of each block. Between blocks it spins for a
// while before it sleeps, so that handing over a block costs well under a microsecond while a file
// is rendering, and nothing while it is not.
class ChannelThread final : public ChannelWorker
{
public:
    ChannelThread();
    ~ChannelThread() override;

    void start (Job& job) noexcept override;
    void wait() noexcept override;

    // Ends the thread (no job may be running) and returns the CPU seconds it used.
    double stop();

private:
    enum State : int { idle, posted, finished, quitting };

    void run();
    void setState (State next) noexcept;
    State awaitEither (State a, State b) noexcept; // returns the one reached

    std::atomic<int> state { idle };
    std::mutex mutex;
    std::condition_variable changed;

    Job* job = nullptr;
    double cpuSecondsUsed = 0.0; // written by the thread as it ends

    std::thread thread; // last: starts once everything above exists
};
