// Track Noise: the tracked noise stands in for the learnt profile, frame by frame.
#include "dsp/SpectralEngine.h"

void SpectralEngine::followNoise (bool wanted) noexcept
{
    if (! wanted)
    {
        tracking = false;
        trackerStartedFor = -1;
        return;
    }

    // Started again from the learnt profile whenever there is a new one (a learn pass ended, a
    // state was restored), and from the input while there is none.
    const auto ready = profileReady.load();
    if (trackerStartedFor != profileVersion || trackerStartedReady != ready)
    {
        if (ready)
            tracker.startFrom (hasMeasuredProfile ? measuredProfile.data() : profile.data(),
                               hasLearntNoisePower ? learntNoisePower.data() : nullptr);
        else
            tracker.startFromInput();
        trackerStartedFor = profileVersion;
        trackerStartedReady = ready;
    }
    tracker.update (magnitude.data());

    // Full band works against the noise as tracked; the designed mode lifts it to the threshold of
    // hearing scaled by the input level, as a learn pass lifts its profile.
    const auto levelScale = juce::jlimit (0.125f, 4.0f, envelope / 0.250001f);
    const auto* noise = tracker.getMagnitude();
    for (int k = 0; k < kNumBins; ++k)
        trackedLifted[(size_t) k] = juce::jmax (noise[k], hearingFloorBase[(size_t) k] * levelScale);
    tracking = true;
}
