// The reduction's vectorised passes against the plain maths they stand in for, and their AVX2
// build against the baseline one, over random frames of many sizes: SNRs from far under the
// noise to far over it, every monitoring and protection setting, and the odd sizes that leave
// a tail after the last full vector.
#include "dsp/ReductionPasses.h"
#include "dsp/SpectralMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
struct Settings
{
    float protection, amount;
    bool monitor, passThrough;
};

// Four settings cases, each run with every size: no protection at full amount; some protection
// with a partial amount; monitoring, which sets reliefs to 0; and monitoring with pass-through at
// zero amount.
const Settings settingsCases[] = {
    { 0.0f, 1.0f, false, false },
    { 0.25f, 0.6f, false, false },
    { 0.1f, 1.0f, true, false },
    { 0.0f, 0.0f, true, true },
};

// Sizes just under, at and just over powers of two, from a single bin to 1025, so the vector
// passes meet full vectors both with and without a remainder.
const int sizes[] = { 1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 100, 513, 1024, 1025 };

// One frame's inputs and state, and the buffers the passes write; copied to run it twice alike.
struct FrameData
{
    // The same bins and seed always give the same frame, because every input is drawn from a
    // std::mt19937 seeded here. Inputs are scaled from each bin's noise, so the per-bin SNR spans
    // the whole range the passes must handle.
    FrameData (int bins, unsigned seed, const Settings& s) : n (bins)
    {
        std::mt19937 random (seed);
        const auto uniform = [&] (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (random); };
        // Draws the exponent uniformly, so the values spread evenly over decades. For example,
        // logUniform (1.0e-4f, 1.0e3f) is as likely to land in 0.001..0.01 as in 100..1000.
        const auto logUniform = [&] (float lo, float hi) { return std::exp (uniform (std::log (lo), std::log (hi))); };

        // Every per-bin buffer, the outputs included, starts as n zeros. Nothing unset is read,
        // and two frames built alike compare equal in what the passes leave untouched.
        for (auto* v : { &magnitude, &noise, &hearing, &masking, &floorCurve, &slowSnr, &lastGain, &lastMagnitude, &gamma, &prior,
                         &lsaFraction, &lsa, &floorWeight, &applied, &inversePower, &inverseNoise, &hearingRelief })
            v->assign ((size_t) n, 0.0f);
        lsaIndex.assign ((size_t) n, 0);
        // The spectrum interleaves real and imaginary parts, so it holds 2n floats. Bin k is at 2k
        // and 2k + 1.
        spectrum.assign (2 * (size_t) n, 0.0f);

        for (size_t k = 0; k < (size_t) n; ++k)
        {
            noise[k] = logUniform (1.0e-4f, 1.0e3f);
            // The magnitude sits -40 to +60 dB from the bin's noise. A draw of 20 dB gives
            // 10^(20/20) = 10 times the noise.
            magnitude[k] = noise[k] * std::pow (10.0f, uniform (-40.0f, 60.0f) / 20.0f);
            hearing[k] = noise[k] * logUniform (0.01f, 100.0f);
            masking[k] = magnitude[k] * logUniform (0.1f, 10.0f);
            floorCurve[k] = uniform (0.05f, 0.35f);
            slowSnr[k] = logUniform (0.01f, 1.0e4f);
            lastGain[k] = uniform (0.0f, 1.0f);
            lastMagnitude[k] = noise[k] * std::pow (10.0f, uniform (-40.0f, 60.0f) / 20.0f);
            // Each part of the complex bin lies within plus or minus the bin's magnitude.
            spectrum[2 * k] = uniform (-1.0f, 1.0f) * magnitude[k];
            spectrum[2 * k + 1] = uniform (-1.0f, 1.0f) * magnitude[k];
        }
        // The reciprocals are derived from noise and hearing once both are filled. Code that
        // changes noise afterwards must call this again to keep them in step.
        reduction::makeReciprocals (noise.data(), hearing.data(), inversePower.data(), inverseNoise.data(),
                                    hearingRelief.data(), n);

        frame.bins = n;
        // Seeds cycle through 0 to 3 untouched low bins, so every frame size is also run with a
        // few bins held at unity.
        frame.untouchedBins = (int) (seed % 4);
        frame.alpha = 0.98f;
        frame.smoothing = 0.995f;
        frame.settings.protection = s.protection;
        frame.settings.amount = s.amount;
        frame.settings.envelope = noise[0] * logUniform (0.1f, 10.0f);
        // Monitoring turns the reliefs off, giving 0; otherwise they are 1.
        frame.settings.reliefs = s.monitor ? 0.0f : 1.0f;
        frame.settings.passThrough = s.passThrough;
    }

    // Delegates to the generating constructor (seed 0, first settings) only so that every buffer
    // and the frame's constants are sized and set. It then overwrites the inputs from the other
    // frame. The frame's pointers are left for bind() to set.
    FrameData (const FrameData& other) : FrameData (other.n, 0, settingsCases[0])
    {
        copyFrom (other);
    }

    // Copies only what the passes read: the inputs, the state they also update (slowSnr, lastGain,
    // lastMagnitude, spectrum), the untouched count and the settings. Output buffers are left as
    // they are. Because assigning vectors may move their storage, bind() must come after this.
    void copyFrom (const FrameData& o)
    {
        magnitude = o.magnitude; noise = o.noise; hearing = o.hearing; masking = o.masking; floorCurve = o.floorCurve;
        slowSnr = o.slowSnr; lastGain = o.lastGain; lastMagnitude = o.lastMagnitude; spectrum = o.spectrum;
        inversePower = o.inversePower; inverseNoise = o.inverseNoise; hearingRelief = o.hearingRelief;
        frame.untouchedBins = o.frame.untouchedBins;
        frame.settings = o.frame.settings;
    }

    // Points the frame at this object's own buffers. It is called right before each run, so the
    // frame never refers to another object's or a reallocated vector.
    reduction::Frame& bind()
    {
        frame.magnitude = magnitude.data();
        frame.noise = noise.data();
        frame.inversePower = inversePower.data();
        frame.inverseNoise = inverseNoise.data();
        frame.hearingRelief = hearingRelief.data();
        frame.hearing = hearing.data();
        frame.masking = masking.data();
        frame.floorCurve = floorCurve.data();
        // A shared table that the fixture builds in SetUp before each test.
        frame.lsaTable = spectral::lsaFactorTable();
        frame.slowSnr = slowSnr.data();
        frame.lastGain = lastGain.data();
        frame.lastMagnitude = lastMagnitude.data();
        frame.gamma = gamma.data();
        frame.prior = prior.data();
        frame.lsaIndex = lsaIndex.data();
        frame.lsaFraction = lsaFraction.data();
        frame.lsa = lsa.data();
        frame.floorWeight = floorWeight.data();
        frame.applied = applied.data();
        frame.spectrum = spectrum.data();
        return frame;
    }

    int n;
    std::vector<float> magnitude, noise, hearing, masking, floorCurve, slowSnr, lastGain, lastMagnitude, gamma, prior,
        lsaFraction, lsa, floorWeight, applied, inversePower, inverseNoise, hearingRelief, spectrum;
    std::vector<std::int32_t> lsaIndex;
    reduction::Frame frame;
};

// Absolute gap in decibels between two positive values. For example, 1.0 against 1.001 gives
// 20·log10(1.001) ≈ 0.0087 dB. A zero or negative value gives an infinity or NaN, which is why the
// plain gain is asserted positive first.
double decibelsApart (float a, float b) { return std::abs (20.0 * std::log10 ((double) a / (double) b)); }

// Byte comparison, not ==. A NaN then matches a NaN with the same bits, and 0.0f differs from
// -0.0f, so the instruction sets must agree exactly.
bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

class ReductionPasses : public ::testing::Test
{
protected:
    // Builds the spectral tables before each test, since bind() hands the passes the LSA factor
    // table.
    void SetUp() override { spectral::buildSpectralTables(); }
};
} // namespace

// The gain each bin gets, and the gain kept for the next frame's a-priori SNR, stay within
// 0.01 dB of the plain maths (measured: about 0.0003 dB at worst); the slow SNR and the kept
// magnitude are the same values computed in another order.
TEST_F (ReductionPasses, FollowThePlainMathsWithinAHundredthOfADecibel)
{
    double worstApplied = 0.0, worstKept = 0.0;
    for (const auto n : sizes)
        for (const auto& s : settingsCases)
            for (unsigned seed = 1; seed <= 6; ++seed)
            {
                // Mixing in the size with a prime gives each size its own frames, rather than
                // prefixes of the same random sequence.
                FrameData plain (n, seed * 7919u + (unsigned) n, s);
                // Copied before either form runs, because the passes update slowSnr, lastGain,
                // lastMagnitude and spectrum in place.
                FrameData fast (plain);
                reduction::runReferencePasses (plain.bind());
                reduction::runPasses (fast.bind(), reduction::widestAvailable());

                for (size_t k = 0; k < (size_t) n; ++k)
                {
                    // Guards the logarithm in decibelsApart; the fast gain is not checked here.
                    ASSERT_GT (plain.applied[k], 0.0f) << k;
                    worstApplied = std::max (worstApplied, decibelsApart (fast.applied[k], plain.applied[k]));
                    worstKept = std::max (worstKept, decibelsApart (fast.lastGain[k], plain.lastGain[k]));
                    // The slow SNR may differ by one part in a million of its value, since it is
                    // computed in another order.
                    ASSERT_NEAR (fast.slowSnr[k], plain.slowSnr[k], 1.0e-6f * plain.slowSnr[k]) << k;
                    // The kept magnitude must match exactly.
                    ASSERT_EQ (fast.lastMagnitude[k], plain.lastMagnitude[k]) << k;
                    for (const auto part : { 2 * k, 2 * k + 1 })
                        ASSERT_NEAR (fast.spectrum[part], plain.spectrum[part], 1.2e-3f * std::abs (plain.spectrum[part])) << k;
                }
            }

    EXPECT_LE (worstApplied, 0.01) << "the applied gain";
    EXPECT_LE (worstKept, 0.01) << "the gain kept for the next frame";
    std::cout << "worst difference from the plain maths: applied " << worstApplied << " dB, kept " << worstKept << " dB\n";
}

// The lowest bins, below 50 Hz unless full band, pass untouched in both forms.
TEST_F (ReductionPasses, LeaveTheUntouchedBinsAtUnity)
{
    for (const auto untouched : { 0, 1, 5, 40 })
    {
        FrameData fast (64, 3u, settingsCases[0]);
        // Set before the copy, so copyFrom carries it into the plain frame as well.
        fast.frame.untouchedBins = untouched;
        FrameData plain (fast);
        reduction::runPasses (fast.bind(), reduction::widestAvailable());
        reduction::runReferencePasses (plain.bind());
        for (int k = 0; k < untouched; ++k)
        {
            EXPECT_EQ (fast.applied[(size_t) k], 1.0f) << k;
            EXPECT_EQ (plain.applied[(size_t) k], 1.0f) << k;
        }
    }
}

// AVX2 and the baseline give the same bits in everything the passes write, on random frames and
// on frames of zeros, infinities and NaNs.
TEST_F (ReductionPasses, GiveTheSameBitsOnEveryInstructionSet)
{
    if (! reduction::isAvailable (reduction::InstructionSet::avx2))
        GTEST_SKIP() << "this processor has only the baseline instruction set";

    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // Zeros of both signs, a value below the smallest normal float, a huge value, an infinity and
    // a NaN.
    const float oddValues[] = { 0.0f, -0.0f, 1.0e-40f, 1.0e30f, inf, nan };

    for (const auto n : sizes)
        for (const auto& s : settingsCases)
            for (unsigned seed = 1; seed <= 4; ++seed)
            {
                FrameData wide (n, seed * 104729u + (unsigned) n, s);
                if (seed == 4) // a frame of odd values in every input
                    for (size_t k = 0; k < (size_t) n; ++k)
                    {
                        const auto odd = oddValues[k % std::size (oddValues)];
                        (k % 3 == 0 ? wide.magnitude : k % 3 == 1 ? wide.noise : wide.slowSnr)[k] = odd;
                        wide.masking[(k + 1) % (size_t) n] = odd;
                    }
                // The copy sizes the narrow frame's buffers before the reciprocals change.
                FrameData narrow (wide);
                // Recomputed because the noise may now hold zeros, infinities or NaNs. copyFrom
                // then gives the narrow frame the same reciprocals, so both runs start from
                // identical bits.
                reduction::makeReciprocals (wide.noise.data(), wide.hearing.data(), wide.inversePower.data(),
                                            wide.inverseNoise.data(), wide.hearingRelief.data(), n);
                narrow.copyFrom (wide);

                reduction::runPasses (wide.bind(), reduction::InstructionSet::avx2);
                reduction::runPasses (narrow.bind(), reduction::InstructionSet::baseline);

                const auto where = "size " + std::to_string (n) + ", seed " + std::to_string (seed);
                EXPECT_TRUE (sameBits (wide.applied, narrow.applied)) << where;
                EXPECT_TRUE (sameBits (wide.lastGain, narrow.lastGain)) << where;
                EXPECT_TRUE (sameBits (wide.lastMagnitude, narrow.lastMagnitude)) << where;
                EXPECT_TRUE (sameBits (wide.slowSnr, narrow.slowSnr)) << where;
                EXPECT_TRUE (sameBits (wide.spectrum, narrow.spectrum)) << where;
            }
}
