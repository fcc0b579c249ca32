// The tracked noise at a learnt profile's scale: on the noise that was learnt it gives the
// profile back; it follows a broad step within two seconds; a tone coming up leaves the bins
// around it alone; with nothing learnt it stands where a learn pass would put a profile.
#include "dsp/TrackedNoise.h"

#include "support/NoiseFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kHop = 512;
constexpr int kBins = TrackedNoise::kNumBins;
constexpr double kFramesPerSecond = kRate / kHop;
constexpr float kPower = 1.0e-4f;

int frames (double seconds) { return (int) std::lround (seconds * kFramesPerSecond); }

// The given noise's level over bins lo..hi against `reference` (magnitudes), in dB of power.
double levelAgainst (const TrackedNoise& noise, const std::vector<float>& reference, int lo, int hi)
{
    double sum = 0.0, ref = 0.0;
    for (int k = lo; k <= hi; ++k)
    {
        sum += (double) noise.getMagnitude()[k] * noise.getMagnitude()[k];
        ref += (double) reference[(size_t) k] * reference[(size_t) k];
    }
    return 10.0 * std::log10 (sum / ref);
}

// The largest distance in dB of any bin from `reference`.
double worstBin (const TrackedNoise& noise, const std::vector<float>& reference)
{
    double worst = 0.0;
    for (int k = 1; k < kBins - 1; ++k)
        worst = std::max (worst, std::abs (20.0 * std::log10 (noise.getMagnitude()[k] / reference[(size_t) k])));
    return worst;
}

// A learnt profile of flat noise: a little uneven, as learnt ones are, and 1.12 over the noise's
// root power on average, with the learn pass's mean power beside it.
struct Learnt
{
    std::vector<float> profile = std::vector<float> ((size_t) kBins);
    std::vector<float> power = std::vector<float> ((size_t) kBins, kPower);

    Learnt()
    {
        for (int k = 0; k < kBins; ++k)
            profile[(size_t) k] = TrackedNoise::kProfileOverNoise * std::sqrt (kPower) * (1.0f + 0.1f * std::sin ((float) k));
    }
};

std::vector<float> scaled (const std::vector<float>& v, float factor)
{
    auto out = v;
    for (auto& x : out)
        x *= factor;
    return out;
}
} // namespace

// On the noise that was learnt, every bin stays within a decibel of the profile, whether the
// learn pass's power is known (learnt in this session) or not (a restored profile).
TEST (TrackedNoise, GivesTheProfileBackWhileTheNoiseHoldsStill)
{
    for (const auto powerKnown : { true, false })
    {
        const Learnt learnt;
        TrackedNoise noise;
        noise.prepare (kRate, kHop, 4 * kHop);
        noise.startFrom (learnt.profile.data(), powerKnown ? learnt.power.data() : nullptr);
        NoiseFrames source (1);

        double worst = 0.0;
        for (int i = 0; i < frames (20.0); ++i)
        {
            noise.update (source.next (learnt.power).data());
            if (i > frames (1.0))
                worst = std::max (worst, std::abs (levelAgainst (noise, learnt.profile, 1, kBins - 2)));
        }
        EXPECT_LT (worst, 0.5) << "overall, dB; power known " << powerKnown;
        EXPECT_LT (worstBin (noise, learnt.profile), 1.5) << "the worst bin at the end; power known " << powerKnown;
    }
}

// The noise steps 10 dB up or down across the spectrum: the tracked noise is within 1 dB of the
// profile moved by the step within 2 s, and stays there.
TEST (TrackedNoise, FollowsABroadStepWithinTwoSeconds)
{
    for (const auto stepDb : { 10.0f, -10.0f })
    {
        const Learnt learnt;
        TrackedNoise noise;
        noise.prepare (kRate, kHop, 4 * kHop);
        noise.startFrom (learnt.profile.data(), learnt.power.data());
        NoiseFrames source (2);

        const auto factor = std::pow (10.0f, stepDb / 10.0f);
        const auto moved = scaled (learnt.profile, std::sqrt (factor));
        const auto louder = scaled (learnt.power, factor);
        int taken = -1;
        for (int i = 0; i < frames (8.0); ++i)
        {
            noise.update (source.next (louder).data());
            const auto within = std::abs (levelAgainst (noise, moved, 1, kBins - 2)) < 1.0;
            taken = within ? (taken < 0 ? i : taken) : -1;
        }
        ASSERT_GE (taken, 0) << stepDb << " dB";
        EXPECT_LE (taken / kFramesPerSecond, 2.0) << stepDb << " dB";
    }
}

// A tone 30 dB over the noise in three bins for 5 s: the bins two and more away from it keep
// the profile, and the tone's own bins rise no more than the tracker's narrow rate allows.
TEST (TrackedNoise, ATonesBinsDoNotLiftTheirNeighbours)
{
    const Learnt learnt;
    TrackedNoise noise;
    noise.prepare (kRate, kHop, 4 * kHop);
    noise.startFrom (learnt.profile.data(), learnt.power.data());
    NoiseFrames source (3);

    for (int i = 0; i < frames (5.0); ++i)
    {
        auto frame = source.next (learnt.power);
        for (const auto k : { 199, 200, 201 })
            frame[(size_t) k] = std::sqrt (1000.0f * kPower);
        noise.update (frame.data());
    }
    EXPECT_LT (std::abs (levelAgainst (noise, learnt.profile, 190, 197)), 1.0) << "below the tone";
    EXPECT_LT (std::abs (levelAgainst (noise, learnt.profile, 203, 210)), 1.0) << "above the tone";
    EXPECT_LT (levelAgainst (noise, learnt.profile, 200, 200), 5.0 * NoiseTracker::kNarrowRiseDbPerSecond + 1.0)
        << "the tone's bin";
}

// Nothing learnt: after the warm-up and a second more, the noise stands where a learn pass puts
// a profile of it, within a decibel.
TEST (TrackedNoise, WithNothingLearntStandsWhereAProfileWould)
{
    TrackedNoise noise;
    noise.prepare (kRate, kHop, 4 * kHop);
    NoiseFrames source (4);
    const std::vector<float> power ((size_t) kBins, kPower);
    for (int i = 0; i < frames (NoiseTracker::kWarmUpSeconds + 3.0); ++i)
        noise.update (source.next (power).data());

    const std::vector<float> asLearnt ((size_t) kBins, TrackedNoise::kProfileOverNoise * std::sqrt (kPower));
    EXPECT_LT (std::abs (levelAgainst (noise, asLearnt, 1, kBins - 2)), 1.0);
}

// A profile learnt over digital silence in some bins (a band-limited recording), then loud noise
// in them for a minute (a float file far over full scale; the tracked power climbs out of the
// silence at the bounded rate): the tracked noise stays finite everywhere.
TEST (TrackedNoise, StaysFiniteWhereTheProfileWasSilent)
{
    Learnt learnt;
    for (int k = 600; k < kBins; ++k)
        learnt.profile[(size_t) k] = learnt.power[(size_t) k] = 0.0f;
    TrackedNoise noise;
    noise.prepare (kRate, kHop, 4 * kHop);
    noise.startFrom (learnt.profile.data(), learnt.power.data());
    NoiseFrames source (5);
    const std::vector<float> everywhere ((size_t) kBins, 1.0e10f);
    for (int i = 0; i < frames (60.0); ++i)
        noise.update (source.next (everywhere).data());
    for (int k = 0; k < kBins; ++k)
        ASSERT_TRUE (std::isfinite (noise.getMagnitude()[k])) << k;
}
