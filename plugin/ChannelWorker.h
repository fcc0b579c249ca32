#pragma once

// Another thread that can run the right channel's share of a block (its engine and its EQ) while
// the calling thread runs the left channel's. Only the offline renderer installs one; a host's
// audio path always runs both channels on its own thread. The two channels share nothing they
// write, so the result is the same either way, bit for bit.
class ChannelWorker
{
public:
    struct Job
    {
        virtual void run() noexcept = 0;

    protected:
        ~Job() = default;
    };

    virtual ~ChannelWorker() = default;

    // Starts job.run() on the worker; must not block.
    virtual void start (Job& job) noexcept = 0;

    // Returns once the job given to start() has finished.
    virtual void wait() noexcept = 0;
};
