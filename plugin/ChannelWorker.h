#pragma once

class SpectralEngine;

// Another thread that can run the right channel's engine while the calling thread runs the left
// one. Only the offline renderer installs one; a host's audio path always runs both channels on
// its own thread. The two engines share nothing they write, so the result is the same either way.
class ChannelWorker
{
public:
    virtual ~ChannelWorker() = default;

    // Starts engine.processSamples (samples, numSamples, amount) on the worker; must not block.
    virtual void start (SpectralEngine& engine, float* samples, int numSamples, float amount) noexcept = 0;

    // Returns once the job given to start() has finished.
    virtual void wait() noexcept = 0;
};
