/*
 * These tests check the tables that SpectralEngine::prepare builds for a sample rate. They cover
 * fixed values at 44100 Hz, bypass-bin counts at several rates, the zero-rate guard, and that
 * every band and threshold stays in range at nine rates from 8 kHz to 384 kHz. Each test builds
 * its own engine and calls prepare before reading any getter.
 */
#include "dsp/SpectralEngine.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (EnginePreparation, TablesAt44100MatchTheirKnownLayout)
{
    SpectralEngine engine;
    engine.prepare (44100.0);

    EXPECT_EQ (engine.getBandLo()[0], 1);
    EXPECT_EQ (engine.getBandHi()[0], 2);
    EXPECT_EQ (engine.getBandLo()[63], 833);
    EXPECT_EQ (engine.getBandHi()[63], 929);

    const std::array<int, 25> barkStarts { 1, 5, 10, 14, 19, 24, 29, 35, 41, 48, 55, 64, 74,
                                           85, 98, 115, 134, 158, 187, 221, 261, 307, 362, 433, 536 };
    EXPECT_EQ (engine.getBarkLo(), barkStarts);
    EXPECT_EQ (engine.getBarkHi()[24], 716);
    EXPECT_EQ (engine.getBypassBins(), 2);

    // Gain floor: 0.05 up to 3 kHz, 0.35 from 8 kHz.
    EXPECT_FLOAT_EQ (engine.getGainFloorCurve()[100], 0.05f);
    EXPECT_FLOAT_EQ (engine.getGainFloorCurve()[500], 0.35f);
}

TEST (EnginePreparation, BypassBinsAreTheWholeBinsInFiftyHertz)
{
    struct Case { double rate; int bins; };
    // Each rate is paired with its expected count. At 384000 Hz not even one whole bin fits, so
    // the count is 0.
    for (const auto& c : { Case { 48000.0, 2 }, Case { 96000.0, 1 }, Case { 8000.0, 12 }, Case { 384000.0, 0 } })
    {
        SpectralEngine engine;
        engine.prepare (c.rate);
        EXPECT_EQ (engine.getBypassBins(), c.bins) << c.rate;
    }
}

TEST (EnginePreparation, ZeroSampleRateIsTreatedAsOneHertz)
{
    SpectralEngine engine;
    engine.prepare (0.0);
    // The getter reports 1.0, not the 0.0 passed in.
    EXPECT_EQ (engine.getSampleRate(), 1.0);
}

// Every band stays inside bins 1..1024 (or is empty) and every table is finite, at every rate a
// host may use: low rates put display bands above Nyquist, high rates overflow the f^4 term.
class EnginePreparationAtRate : public ::testing::TestWithParam<double> {};

TEST_P (EnginePreparationAtRate, BandsStayInsideTheSpectrumAndTablesAreFinite)
{
    const auto rate = GetParam();
    SpectralEngine engine;
    engine.prepare (rate);

    for (int i = 0; i < SpectralEngine::kNumDisplayBands; ++i)
    {
        const auto lo = engine.getBandLo()[(size_t) i], hi = engine.getBandHi()[(size_t) i];
        // Band i starts at 20·1000^(i/64) Hz. A band starting at or above Nyquist plus rate/2048
        // must be empty (lo > hi). At 8000 Hz that limit is about 4003.9 Hz, which band i reaches
        // once i ≥ 64·log10(200.2)/3 ≈ 49.1, so bands 50 and above must be empty.
        const auto bandStartHz = 20.0 * std::pow (1000.0, i / 64.0);
        if (bandStartHz >= rate / 2 + rate / 2048)
        {
            EXPECT_GT (lo, hi) << "band " << i << " lies above Nyquist and must be empty";
            continue;
        }
        EXPECT_GE (lo, 1) << i;
        EXPECT_LE (hi, 1024) << i;
        EXPECT_LE (lo, hi) << i;
    }

    int covered = 0;
    for (int b = 0; b < SpectralEngine::kNumBarkBands; ++b)
    {
        const auto lo = engine.getBarkLo()[(size_t) b], hi = engine.getBarkHi()[(size_t) b];
        // An empty Bark band is allowed, but at least 11 of them must hold bins at every rate.
        if (lo > hi)
            continue;
        ++covered;
        EXPECT_GE (lo, 1) << b;
        EXPECT_LE (hi, 1024) << b;
    }
    EXPECT_GT (covered, 10);

    for (auto t : engine.getHearingThreshold())
        ASSERT_TRUE (std::isfinite (t) && t > 0.0f);
    // Squaring a threshold and multiplying by 256 must not overflow to infinity. The first loop
    // already required each threshold to be finite and positive.
    for (auto t : engine.getHearingThreshold())
        ASSERT_TRUE (std::isfinite (t * t * 256.0f)) << "squared corridor values must stay finite";
}

INSTANTIATE_TEST_SUITE_P (SampleRates, EnginePreparationAtRate,
                          ::testing::Values (8000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0));
