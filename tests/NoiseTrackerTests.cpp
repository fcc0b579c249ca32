// The noise tracker on frames of known noise: it holds steady noise, follows a step either way
// within the times its rates give, keeps a held tone out of the noise, warms up from the input
// alone without taking speech for noise, and shrugs off frames that are not numbers.
#include "dsp/NoiseTracker.h"

#include "support/NoiseFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kHop = 512;
constexpr int kBins = NoiseTracker::kNumBins;
constexpr double kFramesPerSecond = kRate / kHop;

int frames (double seconds) { return (int) std::lround (seconds * kFramesPerSecond); }

double decibels (double power) { return 10.0 * std::log10 (power); }

std::vector<float> flat (float power) { return std::vector<float> ((size_t) kBins, power); }

// The estimate's level over bins lo..hi against a power, in dB (mean of the powers).
double levelAgainst (const NoiseTracker& tracker, double power, int lo = 1, int hi = kBins - 2)
{
    double sum = 0.0;
    for (int k = lo; k <= hi; ++k)
        sum += (double) tracker.getMagnitude()[k] * tracker.getMagnitude()[k];
    return decibels (sum / (hi - lo + 1)) - decibels (power);
}

NoiseTracker preparedTracker()
{
    NoiseTracker tracker;
    tracker.prepare (kRate, kHop, 4 * kHop);
    return tracker;
}

std::vector<float> magnitudesOf (const std::vector<float>& power)
{
    std::vector<float> m (power.size());
    for (size_t k = 0; k < power.size(); ++k)
        m[k] = std::sqrt (power[k]);
    return m;
}
} // namespace

TEST (NoiseTracker, HoldsSteadyNoiseItStartsFrom)
{
    auto tracker = preparedTracker();
    const auto noise = flat (1.0e-4f);
    tracker.startFrom (magnitudesOf (noise).data());
    NoiseFrames source (1);

    double worst = 0.0;
    for (int i = 0; i < frames (20.0); ++i)
    {
        tracker.update (source.next (noise).data());
        worst = std::max (worst, std::abs (levelAgainst (tracker, 1.0e-4)));
    }
    EXPECT_LT (worst, 1.0) << "dB from the true noise, over 20 s";
}

// A step of the whole floor, up or down by 10 dB: followed to within 1 dB in the time the largest
// rise gives (10 dB at 6 dB/s, 1.7 s) with a second's margin, and a fall in well under a second.
TEST (NoiseTracker, FollowsAStepOfTheWholeFloorEitherWay)
{
    struct Case
    {
        float before, after;
        double within;
    };
    const Case cases[] = { { 1.0e-4f, 1.0e-3f, 10.0 / NoiseTracker::kMaxRiseDbPerSecond + 1.0 }, { 1.0e-3f, 1.0e-4f, 0.5 } };

    for (const auto& c : cases)
    {
        auto tracker = preparedTracker();
        tracker.startFrom (magnitudesOf (flat (c.before)).data());
        NoiseFrames source (2);
        for (int i = 0; i < frames (2.0); ++i)
            tracker.update (source.next (flat (c.before)).data());

        int taken = -1;
        for (int i = 0; i < frames (10.0); ++i)
        {
            tracker.update (source.next (flat (c.after)).data());
            if (taken < 0 && std::abs (levelAgainst (tracker, c.after)) < 1.0)
                taken = i + 1;
        }
        ASSERT_GE (taken, 0) << "never followed the step from " << c.before << " to " << c.after;
        EXPECT_LE (taken / kFramesPerSecond, c.within) << "from " << c.before << " to " << c.after;
        EXPECT_LT (std::abs (levelAgainst (tracker, c.after)), 1.0) << "and it stays there";
    }
}

// A tone held 5 s, 30 dB over the noise in its three bins: its bins' estimate rises no faster than
// a bin standing out from its neighbours may, and the other bins keep the noise.
TEST (NoiseTracker, KeepsAHeldToneOutOfTheNoise)
{
    auto tracker = preparedTracker();
    const auto noise = flat (1.0e-4f);
    tracker.startFrom (magnitudesOf (noise).data());
    NoiseFrames source (3);

    auto withTone = noise;
    for (const auto k : { 199, 200, 201 })
        withTone[(size_t) k] = 1.0e-1f;
    for (int i = 0; i < frames (5.0); ++i)
    {
        auto frame = source.next (noise);
        for (const auto k : { 199, 200, 201 })
            frame[(size_t) k] = std::sqrt (withTone[(size_t) k]); // a steady partial
        tracker.update (frame.data());
    }

    const auto allowed = 5.0 * NoiseTracker::kNarrowRiseDbPerSecond + 0.5;
    EXPECT_LT (levelAgainst (tracker, 1.0e-4, 200, 200), allowed) << "the tone's bin, after 5 s";
    EXPECT_LT (std::abs (levelAgainst (tracker, 1.0e-4, 1, 190)), 1.0) << "the bins below it";
    EXPECT_LT (std::abs (levelAgainst (tracker, 1.0e-4, 210, kBins - 2)), 1.0) << "the bins above it";
}

// Nothing learnt, and speech-like bursts 20 dB over the noise from the first frame, with gaps of
// 100 ms: after the warm-up second (which starts once the first frames, still holding the
// silence before the start, have passed) the estimate is the quietest moment of the gaps lifted
// by a minimum's usual shortfall (about 11 dB over the noise, still well under the bursts), and
// within 1 dB of the noise two seconds later.
TEST (NoiseTracker, WarmsUpFromTheInputWithoutTakingBurstsForNoise)
{
    auto tracker = preparedTracker();
    tracker.startFromInput();
    NoiseFrames source (4);
    const auto noise = flat (1.0e-4f);
    const auto burst = flat (1.0e-2f); // 20 dB over the noise, on for 150 ms of every 250 ms

    for (int i = 0; i < frames (3.0); ++i)
    {
        const auto loud = (i % frames (0.25)) < frames (0.15);
        tracker.update (source.next (loud && i < frames (1.0) ? burst : noise).data());
        if (i == frames (1.0) + 3)
        {
            EXPECT_FALSE (tracker.isWarmingUp());
            EXPECT_LT (levelAgainst (tracker, 1.0e-4), 14.0) << "just after the warm-up";
        }
    }
    EXPECT_LT (std::abs (levelAgainst (tracker, 1.0e-4)), 1.0) << "two seconds later";
}

// Frames of NaNs, infinities and digital silence leave the estimate finite, and noise arriving
// after silence is taken up at the rates allowed.
TEST (NoiseTracker, StaysFiniteOnFramesThatAreNotNumbersAndRisesOutOfSilence)
{
    auto tracker = preparedTracker();
    tracker.startFrom (magnitudesOf (flat (1.0e-4f)).data());
    std::vector<float> odd ((size_t) kBins);
    const float values[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.0f, 1.0e30f };
    for (int i = 0; i < 50; ++i)
    {
        for (size_t k = 0; k < odd.size(); ++k)
            odd[k] = values[(k + (size_t) i) % std::size (values)];
        tracker.update (odd.data());
    }
    for (int k = 0; k < kBins; ++k)
        ASSERT_TRUE (std::isfinite (tracker.getMagnitude()[k])) << k;

    const auto silence = std::vector<float> ((size_t) kBins, 0.0f);
    for (int i = 0; i < frames (2.0); ++i)
        tracker.update (silence.data());
    NoiseFrames source (5);
    for (int i = 0; i < frames (30.0); ++i)
        tracker.update (source.next (flat (1.0e-4f)).data());
    EXPECT_LT (std::abs (levelAgainst (tracker, 1.0e-4)), 1.0) << "noise after silence, 30 s on";
}
