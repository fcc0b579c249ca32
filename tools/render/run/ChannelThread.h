#pragma once

#include "plugin/ChannelWorker.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// The renderer's second thread for the right channel's share of each block. Each side spins for a
// while before it sleeps, so that handing over a block costs well under a microsecond while both
// threads have a core, and nothing while the file is not rendering. How long each side spins
// follows what spinning has been paying: on a machine whose other core is taken, the side it waits
// for often cannot run while it spins, the spins fail, and it soon goes straight to sleep.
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
    // Returns the one reached; `spins` is the waiting side's own budget, adjusted here.
    State awaitEither (State a, State b, int& spins) noexcept;

    std::atomic<int> state { idle };
    std::mutex mutex;
    std::condition_variable changed;

    Job* job = nullptr;
    int postSpins;   // the thread's, waiting for a job
    int finishSpins; // the caller's, waiting for the job's end
    double cpuSecondsUsed = 0.0; // written by the thread as it ends

    std::thread thread; // last: starts once everything above exists
};
