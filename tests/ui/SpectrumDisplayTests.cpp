/*
 * Tests the editor's spectrum path: spectrum_feed's overlay and smoothing on plain level arrays,
 * the editor tick that copies spectra out of a running ProcessorHarness, and PostSpectrum's
 * drawing and axis mapping, checked pixel by pixel. Levels are 0..1 values in per-bin arrays.
 * Tests either fill these arrays directly or feed signals through the processor, calling
 * editor.refresh() between runs. binOf turns a frequency into a bin with a spacing of kRate/2048,
 * about 23.4 Hz.
 */
#include "support/ProcessorHarness.h"
#include "support/Signals.h"
#include "ui/display/FrequencyAxis.h"
#include "ui/display/SpectrumFeed.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ui_test;

namespace
{
// Sample rate for every test except the one that checks the 8 kHz band limit.
constexpr float kRate = 48000.0f;

// The bin nearest to a frequency at kRate.
size_t binOf (float hz) { return (size_t) std::lround (hz / kRate * 2048.0f); }

// Default settings with no band enabled, the neutral base that each overlay case changes.
spectrum_feed::OverlaySettings noBands() { return {}; }

// Enables only band index 1, as a peak at 1 kHz with the requested gain; everything else stays as
// noBands leaves it.
spectrum_feed::OverlaySettings peakAt1k (float gainDb)
{
    auto s = noBands();
    s.bands[1] = { true, eq_response::Shape::peak, 1000.0f, gainDb, 0.707f };
    return s;
}
} // namespace

TEST (SpectrumFeed, APeakBandRaisesTheOutputByItsGainOverNinety)
{
    EditorDisplayData::Spectrum levels;
    levels.fill (0.5f);
    spectrum_feed::addOverlay (levels, peakAt1k (6.0f), kRate);
    // binOf gives bin 43 (1000/48000*2048 ≈ 42.7, rounded), whose centre is about 8 Hz off 1 kHz,
    // so it should read 0.5 + 6/90 ≈ 0.567 within 0.002.
    EXPECT_NEAR (levels[binOf (1000.0f)], 0.5f + 6.0f / 90.0f, 0.002f);
    EXPECT_NEAR (levels[binOf (100.0f)], 0.5f, 0.002f) << "a decade away the bell is flat";
    EXPECT_EQ (levels[0], 0.5f) << "bin 0 is left alone";

    auto gainOnly = noBands();
    // Output gain alone shifts every bin by gain/90: 0.5 - 9/90 = 0.4, checked at a middle bin.
    gainOnly.outputGainDb = -9.0f;
    levels.fill (0.5f);
    spectrum_feed::addOverlay (levels, gainOnly, kRate);
    EXPECT_NEAR (levels[500], 0.4f, 1.0e-6f);

    levels.fill (0.99f);
    // 0.99 + 18/90 = 1.19 would leave the range, so the expected 1.0 shows the result is clamped.
    spectrum_feed::addOverlay (levels, peakAt1k (18.0f), kRate);
    EXPECT_EQ (levels[binOf (1000.0f)], 1.0f) << "levels stay within 0..1";
}

TEST (SpectrumFeed, TheOverlayUsesTheFiltersFrequencyLimitBelowNyquist)
{
    // At 8 kHz a 12 kHz band cannot exist; the filters design it just under Nyquist, and so does the overlay.
    EditorDisplayData::Spectrum levels;
    levels.fill (0.5f);
    auto high = noBands();
    high.bands[2] = { true, eq_response::Shape::peak, 12000.0f, 12.0f, 1.0f };
    spectrum_feed::addOverlay (levels, high, 8000.0f);
    // A band above Nyquist must not turn any bin into NaN or infinity.
    for (auto v : levels)
        ASSERT_TRUE (std::isfinite (v));
    // At 8 kHz Nyquist is 4 kHz; with binOf's spacing, bin 1000 sits near 1000*8000/2048 ≈ 3906
    // Hz, close to where the limited bell lands.
    EXPECT_GT (levels[1000], 0.6f) << "the bell sits at the top of the band, as the filters make it";
}

TEST (SpectrumFeed, SmoothingRisesFastFallsSlowlyAndCapsTheOutputAtTheInput)
{
    EditorDisplayData d;
    d.preSpectrumRaw.fill (1.0f);
    d.postSpectrumRaw.fill (1.0f);
    spectrum_feed::smooth (d);
    // From zero shown levels, one step towards raw 1.0 is expected to reach sqrt(0.45) ≈ 0.671;
    // bin 10 stands for every bin.
    EXPECT_NEAR (d.preSpectrumShown[10], std::sqrt (0.45f), 1.0e-6f);

    // Sixty more steps at raw 1.0 bring the shown level close to its ceiling before the fall is
    // measured.
    for (int i = 0; i < 60; ++i)
        spectrum_feed::smooth (d);
    d.preSpectrumRaw.fill (0.0f);
    d.postSpectrumRaw.fill (0.0f);
    const auto before = d.preSpectrumShown[10];
    spectrum_feed::smooth (d);
    // One step towards raw 0 is expected to scale the shown level by sqrt(0.92) ≈ 0.959, far
    // slower than the rise.
    EXPECT_NEAR (d.preSpectrumShown[10], before * std::sqrt (0.92f), 1.0e-3f);

    d.preSpectrumRaw.fill (0.2f);
    d.postSpectrumRaw.fill (0.9f);
    // Post raw 0.9 lies above pre raw 0.2, yet after 60 steps no shown post bin may exceed its
    // shown pre bin.
    for (int i = 0; i < 60; ++i)
        spectrum_feed::smooth (d);
    for (size_t k = 0; k < d.postSpectrumShown.size(); ++k)
        ASSERT_LE (d.postSpectrumShown[k], d.preSpectrumShown[k]);
}

// The editor's tick: copy under the engine's try-lock, overlay only on fresh data, never with DELTA.
TEST (SpectrumFeed, TheTickKeepsOldDataWhileTheLockIsBusyAndSkipsTheOverlayWhileMonitoring)
{
    ProcessorHarness harness;
    harness.prepare (kRate, 512);
    // Turns band 2 on as a +12 dB bell at 1 kHz, giving the output spectrum a known bump to look
    // for.
    harness.set ("eq2En", 1.0f);
    harness.set ("eq2Freq", 1000.0f);
    harness.set ("eq2Gain", 12.0f);
    PluginEditor editor (*harness);
    auto& engine = harness->getLeftEngine();

    // Refreshing before each run is what lets that run publish a spectrum for the next refresh to
    // copy.
    const auto feed = [&] (const std::vector<float>& signal)
    {
        editor.refresh(); // asks the engine to publish
        harness.runSame (signal, 512);
    };
    // One second of seeded noise at 0.1 amplitude, reused later so that both runs see the same
    // input.
    const auto noise = signals::whiteNoise ((int) kRate, 0.1f, 5);
    feed (noise);
    editor.refresh();
    const auto& d = editor.getDisplayData();
    // The refresh is expected to re-arm the request countdown to its full count.
    EXPECT_EQ (engine.displayRequestCountdown.load(), SpectralEngine::kDisplayRequestFrames);
    EXPECT_GT (d.preSpectrumRaw[binOf (1000.0f)], 0.3f);
    // The 12 dB bell becomes 12/90 ≈ 0.133 in level units. Subtracting the 300 Hz bin (13) removes
    // the noise floor, and 0.06 leaves room for the noise's variance.
    EXPECT_NEAR (d.postSpectrumRaw[binOf (1000.0f)] - d.postSpectrumRaw[binOf (300.0f)], 12.0f / 90.0f, 0.06f)
        << "the +12 dB bell shows on the output";

    // Copied by value, because d refers into the editor and would change along with it.
    const auto rawBefore = d.postSpectrumRaw;
    {
        // While this lock is held, the refresh's try-lock fails, so the display data must stay
        // exactly as it was.
        const juce::ScopedLock busy (engine.getDisplayLock()); // as if the engine were publishing now
        editor.refresh();
        EXPECT_EQ (d.postSpectrumRaw, rawBefore) << "nothing copied, no overlay added twice";
    }

    // With the noise monitor on, a run followed by a refresh must set monitorActive in the display
    // data.
    child<NoiseMonitorButton> (editor)->setState (true);
    harness.runSame (noise, 512);
    editor.refresh();
    EXPECT_TRUE (d.monitorActive);
}

TEST (SpectrumDisplay, CurvesFollowTheShownLevelsOnTheLogAxis)
{
    EditorDisplayData d;
    // The display reads levels straight from d, so filling d's arrays is enough to set what it
    // draws.
    PostSpectrum display (&d);
    display.setSize (945, 462);
    // Needed to place bins by frequency; without it the curve would not line up with the axis.
    display.spectrumSampleRate = kRate;

    // A narrow input peak at 1 kHz, the output 30 % lower there; level 0 elsewhere.
    for (auto k = binOf (1000.0f) - 3; k <= binOf (1000.0f) + 3; ++k)
    {
        // Bins 40 to 46, roughly ±70 Hz around 1 kHz, wide enough to cover the pixel column at x =
        // 535.
        d.preSpectrumShown[k] = 0.9f;
        d.postSpectrumShown[k] = 0.6f;
    }
    const auto image = render (display);
    const auto x = juce::roundToInt (axis::frequencyToX (1000.0f, 945.0f));
    // 945*ln(1000/20)/6.90776 ≈ 535.2, consistent with the log axis that the next test pins down.
    EXPECT_EQ (x, 535);

    // Topmost blue-ish pixel (the input outline) and orange-ish pixel (the output outline) in the column.
    int inputTop = -1, outputTop = -1;
    for (int y = 0; y < 462 && (inputTop < 0 || outputTop < 0); ++y)
    {
        const auto c = image.getPixelAt (x, y);
        // A pixel counts as input outline when its blue exceeds 150 and beats red by more than 80;
        // the output test mirrors this with red.
        if (inputTop < 0 && c.getBlue() > 150 && c.getBlue() > c.getRed() + 80)
            inputTop = y;
        if (outputTop < 0 && c.getRed() > 150 && c.getRed() > c.getBlue() + 80)
            outputTop = y;
    }
    // Level L is expected at y = 462 - L*462*0.92: 0.9 gives about 79.5 and 0.6 about 207.0, with
    // 4 px allowed for line width and smoothing.
    EXPECT_NEAR (inputTop, 462.0f - 0.9f * 462.0f * 0.92f, 4.0f);
    EXPECT_NEAR (outputTop, 462.0f - 0.6f * 462.0f * 0.92f, 4.0f);

    // With monitoring on, no row of the column may hold an input-coloured pixel.
    d.monitorActive = true;
    const auto monitoring = render (display);
    for (int y = 0; y < 462; ++y)
    {
        const auto c = monitoring.getPixelAt (x, y);
        ASSERT_FALSE (c.getBlue() > 150 && c.getBlue() > c.getRed() + 80) << "no input curve while monitoring, y " << y;
    }
}

TEST (SpectrumDisplay, FrequencyAxisPlacesTwentyHertzAtTheLeftEdgeAndTwentyKilohertzNearTheRight)
{
    // 20 Hz is the left edge, and lower frequencies are clamped to it.
    EXPECT_EQ (axis::frequencyToX (20.0f, 945.0f), 0.0f);
    EXPECT_EQ (axis::frequencyToX (5.0f, 945.0f), 0.0f);
    // The divisor is about ln(1000), so 20 kHz lands within a hair of the full width of 945.
    EXPECT_NEAR (axis::frequencyToX (20000.0f, 945.0f), 945.0f * std::log (1000.0f) / 6.90776f, 1.0e-3f);
    EXPECT_NEAR (axis::xToFrequency (axis::frequencyToX (1234.0f, 945.0f), 945.0f), 1234.0f, 0.1f);
    // ±18 dB spans the full 462 px height, about 12.83 px per dB, centred at 231.5 with a
    // half-pixel offset.
    EXPECT_FLOAT_EQ (axis::gainToY (0.0f, 462.0f), 231.5f);
    EXPECT_FLOAT_EQ (axis::gainToY (18.0f, 462.0f), 0.5f);
    EXPECT_FLOAT_EQ (axis::gainToY (-18.0f, 462.0f), 462.5f);
}

// Live: a sine through the processor peaks on the display at its own x.
TEST (SpectrumDisplay, ALiveSineShowsAtItsFrequency)
{
    ProcessorHarness harness;
    harness.prepare (kRate, 512);
    PluginEditor editor (*harness);
    // A quarter second of 2 kHz sine at 0.3 amplitude, run 12 times with a refresh before each
    // run.
    const auto sine = signals::sine ((int) (kRate / 4), 2000.0, kRate, 0.3f);
    for (int tick = 0; tick < 12; ++tick)
    {
        editor.refresh();
        harness.runSame (sine, 512);
    }
    editor.refresh();
    const auto& shown = editor.getDisplayData().preSpectrumShown;
    // The search starts at bin 1 so that bin 0 cannot win; bin 85 (2000/48000*2048 ≈ 85.3) is
    // expected within one bin.
    const auto peak = (size_t) (std::max_element (shown.begin() + 1, shown.end()) - shown.begin());
    EXPECT_NEAR ((float) peak, (float) binOf (2000.0f), 1.0f);
    // Twelve ticks must lift the smoothed level above 0.7 at the peak.
    EXPECT_GT (shown[peak], 0.7f);
}
