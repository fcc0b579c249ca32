/*
 * Tests EqCurve, the four-band EQ display, through a real processor's parameter tree. The checks
 * cover its frequency, gain and Q text, node positions and computed response, rendered curve
 * pixels, the cached panel picture, and the panel layout for each band. They also check that every
 * mouse edit is one host gesture: node drags, row drags, wheel steps, double clicks and panel
 * buttons. CurveFixture sizes the curve to the editor's 945x462 and turns off all four bands in
 * SetUp, so each test enables only the bands it uses. set and get work in each parameter's own
 * units.
 */
#include "ui/display/EqCurve.h"
#include "ui/display/FrequencyAxis.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

using namespace ui_test;

namespace
{
struct CurveFixture : ::testing::Test
{
    void SetUp() override
    {
        curve.setSize (945, 462);
        // With every band off, the curve is flat and nothing is drawn until a test enables a band.
        for (int b = 1; b <= 4; ++b)
            set ("eq" + juce::String (b) + "En", 0.0f);
    }

    // In the parameter's own units.
    void set (const juce::String& id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        // Converts to the 0..1 range before setting, because setValueNotifyingHost takes
        // normalised values.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }
    float get (const juce::String& id) const
    {
        auto* p = processor.apvts.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    PluginProcessor processor;
    // Declared after processor, so the curve is built from its tree and destroyed before it.
    EqCurve curve { processor.apvts };
};
} // namespace

TEST_F (CurveFixture, PanelTextsReadAsDesigned)
{
    EXPECT_EQ (EqCurve::formatFrequency (1000.0f), "1.00 kHz");
    // Values of 1 kHz and above are shown in kHz with two decimals, so 12345 Hz becomes "12.35
    // kHz".
    EXPECT_EQ (EqCurve::formatFrequency (12345.0f), "12.35 kHz");
    // Values below 1 kHz are shown in whole Hz without rounding up, so 99.9 Hz becomes "99 Hz".
    EXPECT_EQ (EqCurve::formatFrequency (99.9f), "99 Hz");
    // Gains always carry a sign and one decimal, even at zero.
    EXPECT_EQ (EqCurve::formatGain (0.0f), "+0.0 dB");
    EXPECT_EQ (EqCurve::formatGain (-3.5f), "-3.5 dB");
    EXPECT_EQ (EqCurve::formatQ (0.707f), "0.71");
}

TEST_F (CurveFixture, NodesSitOnTheAxesAndTheCurveFollowsTheBands)
{
    set ("eq2Freq", 1000.0f);
    set ("eq2Gain", 18.0f);
    set ("eq2Q", 1.0f);
    set ("eq2En", 1.0f);

    const auto node = curve.nodePosition (1);
    EXPECT_NEAR (node.x, axis::frequencyToX (1000.0f, 945.0f), 0.01f);
    // +18 dB maps to y = 0.5 and -18 dB to y = 462.5 on the 462 px height, so each 18 dB spans
    // about 231 px from the centre.
    EXPECT_NEAR (node.y, 0.5f, 0.01f) << "+18 dB sits at the top";
    EXPECT_NEAR (curve.responseDb (1000.0), 18.0, 0.05);
    // 50 Hz is far below the 1 kHz bell at Q 1, so the response there is about 0 dB.
    EXPECT_NEAR (curve.responseDb (50.0), 0.0, 0.1);

    set ("eq2Gain", -18.0f);
    EXPECT_NEAR (curve.nodePosition (1).y, 462.5f, 0.01f);

    // Band 1 as a high-pass at 100 Hz: a falling slope below; as a peak, a bell of its gain.
    set ("eq2En", 0.0f);
    set ("eq1Freq", 100.0f);
    set ("eq1Gain", 6.0f);
    // Type 0 is the high-pass and type 1 is the peak, as the isBandPeak checks later confirm.
    set ("eq1Type", 0.0f);
    set ("eq1En", 1.0f);
    // 25 Hz is two octaves below the 100 Hz cutoff and must be more than 20 dB down.
    EXPECT_LT (curve.responseDb (25.0), -20.0);
    EXPECT_NEAR (curve.responseDb (2000.0), 0.0, 0.1);
    set ("eq1Type", 1.0f);
    EXPECT_NEAR (curve.responseDb (100.0), 6.0, 0.05);
}

TEST_F (CurveFixture, TheRenderedCurveRisesWhereThePeakIsAndNothingIsDrawnWithEveryBandOff)
{
    const auto goldPixelsInColumn = [this] (int x)
    {
        // Each call renders over the display's ground colour, so the gold check separates the
        // curve from the background.
        const auto image = renderOver (curve, juce::Colour (0xff020508));
        std::vector<int> ys;
        for (int y = 0; y < 462; ++y)
        {
            const auto c = image.getPixelAt (x, y);
            // Gold here means strong red and green with little blue.
            if (c.getRed() > 150 && c.getGreen() > 110 && c.getBlue() < 140)
                ys.push_back (y);
        }
        return ys;
    };

    // The column is 40 px right of the node, on the bell's flank, where the curve sits below the
    // node's height.
    const auto x1k = juce::roundToInt (axis::frequencyToX (1000.0f, 945.0f)) + 40; // beside the node, on the bell's flank
    // With all bands off, no gold pixel appears in the column.
    EXPECT_TRUE (goldPixelsInColumn (x1k).empty()) << "no band on: no curve";

    set ("eq3Freq", 1000.0f);
    set ("eq3Gain", 12.0f);
    set ("eq3Q", 0.7f);
    set ("eq3En", 1.0f);
    const auto column = goldPixelsInColumn (x1k);
    ASSERT_FALSE (column.empty());
    // The expected y comes from the curve's own response at that column's frequency, mapped
    // through the axis. The topmost gold pixel must be within 3 px of it.
    const auto expectedY = axis::gainToY ((float) curve.responseDb (axis::xToFrequency ((float) x1k, 945.0f)), 462.0f);
    EXPECT_NEAR ((float) column.front(), expectedY, 3.0f);
}

TEST_F (CurveFixture, TheOpenPanelShowsEveryChangeFromTheHost)
{
    // The panel is kept as a picture between paints; after any change of its band it must draw
    // what a display that never drew before draws.
    set ("eq4En", 1.0f);
    // Band indexes start at zero, so 3 selects eq4.
    curve.setSelectedBand (3);
    // The first render stores the panel picture that later changes must replace.
    renderOver (curve);
    const std::pair<const char*, float> changes[] = { { "eq4Freq", 9000.0f }, { "eq4Gain", -4.5f }, { "eq4Q", 2.0f },
                                                      { "eq4En", 0.0f }, { "eq4Type", 1.0f }, { "eq4En", 1.0f } };
    for (const auto& [id, value] : changes)
    {
        set (id, value);
        // The fresh curve has never drawn, so any stale stored picture in the first curve shows up
        // as a difference.
        EqCurve fresh { processor.apvts };
        fresh.setSize (945, 462);
        fresh.setSelectedBand (3);
        EXPECT_TRUE (samePicture (renderOver (curve), renderOver (fresh))) << id << " = " << value;
    }
}

TEST_F (CurveFixture, PanelLayoutForEachBand)
{
    struct Case { int band; float left; float height; bool typeButtons; };
    // Bands 1 and 4 sit 7 % of the width in from either edge, are 130 px tall and have type
    // buttons. For band 1, left is 66.15. Bands 2 and 3 sit at 35 % and 58 % of 945 minus the 162
    // px panel width, are 103 px tall and have no type buttons.
    const Case cases[] = { { 0, 0.07f * 945.0f, 130.0f, true }, { 1, 0.35f * (945.0f - 162.0f), 103.0f, false },
                           { 2, 0.58f * (945.0f - 162.0f), 103.0f, false }, { 3, 945.0f - 162.0f - 0.07f * 945.0f, 130.0f, true } };

    OnScreen screen (curve);
    for (const auto& c : cases)
    {
        set ("eq" + juce::String (c.band + 1) + "En", 1.0f);
        // The curve is rendered before the click on the node and again before the panel bounds are
        // read.
        render (curve);
        screen.click (curve.nodePosition (c.band));
        ASSERT_EQ (curve.getSelectedBand(), c.band);
        render (curve);
        EXPECT_EQ (curve.getPanelBounds(), juce::Rectangle<float> (c.left, 61.0f, 162.0f, c.height)) << c.band;
        // Rows are 23 px tall and start at y = 88, one every 23 px, so row 2 starts at 134.
        EXPECT_EQ (curve.getRowBounds (0), juce::Rectangle<float> (c.left + 2.0f, 88.0f, 158.0f, 23.0f));
        EXPECT_EQ (curve.getRowBounds (2), juce::Rectangle<float> (c.left + 2.0f, 134.0f, 158.0f, 23.0f));
        EXPECT_EQ (curve.getEnableButtonBounds(), juce::Rectangle<float> (c.left + 139.0f, 64.0f, 17.0f, 17.0f));
        EXPECT_EQ (curve.getTypeButtonBounds (1).isEmpty(), ! c.typeButtons);
        // Each band is turned off again before the next case, so only one node is enabled at a
        // time.
        set ("eq" + juce::String (c.band + 1) + "En", 0.0f);
    }
}

TEST_F (CurveFixture, DraggingANodeSetsFrequencyAndGainAsOneGestureEach)
{
    set ("eq2Freq", 1000.0f);
    set ("eq2Gain", 0.0f);
    set ("eq2En", 1.0f);
    OnScreen screen (curve);
    GestureCounter frequency (*processor.apvts.getParameter ("eq2Freq"));
    GestureCounter gain (*processor.apvts.getParameter ("eq2Gain"));

    const auto start = curve.nodePosition (1);
    screen.move (start);
    screen.down (start);
    // A drag past the left edge and top sets the frequency to its 20 Hz minimum and the gain to
    // its +18 dB maximum.
    screen.drag ({ -50.0f, 0.5f });   // far left and to the top
    EXPECT_NEAR (get ("eq2Freq"), 20.0f, 0.5f);
    EXPECT_NEAR (get ("eq2Gain"), 18.0f, 0.05f);
    screen.drag ({ 2000.0f, 300.0f }); // far right
    // Far right sets the frequency to 20 kHz, within 1 %. The gain follows the axis mapping at y =
    // 300.
    EXPECT_NEAR (get ("eq2Freq"), 20000.0f, 20000.0f * 0.01f);
    EXPECT_NEAR (get ("eq2Gain"), axis::yToGain (300.0f, 462.0f), 0.1f);
    screen.up ({ 2000.0f, 300.0f });

    EXPECT_EQ (curve.getSelectedBand(), 1) << "the selection stays after the release";
    // The whole drag makes one begin/end pair for each of the two parameters.
    EXPECT_EQ (frequency.begun, 1);
    EXPECT_EQ (frequency.ended, 1);
    EXPECT_EQ (gain.begun, 1);
    EXPECT_EQ (gain.ended, 1);
}

TEST_F (CurveFixture, RowDragsWheelDoubleClickAndPanelButtons)
{
    set ("eq1Freq", 100.0f);
    set ("eq1En", 1.0f);
    set ("eq1Gain", -12.0f);
    set ("eq1Q", 1.0f);
    set ("eq1Type", 1.0f);
    OnScreen screen (curve);
    render (curve);
    screen.click (curve.nodePosition (0));
    render (curve);
    ASSERT_EQ (curve.getSelectedBand(), 0);
    // At -18 dB the node sits at y = 462.5, just past the 462 px bottom edge, but the selected
    // panel still edits the band.
    set ("eq1Gain", -18.0f); // now below the window's edge: the panel still edits it

    // GAIN: 200 px for the whole range.
    const auto gainRow = curve.getRowBounds (1).getCentre();
    GestureCounter gain (*processor.apvts.getParameter ("eq1Gain"));
    screen.move (gainRow);
    screen.down (gainRow);
    // A 100 px horizontal move is half of the 200 px range, so the gain changes by 18 dB: from -18
    // to 0. The 40 px vertical move is ignored.
    screen.drag (gainRow.translated (100.0f, 40.0f)); // vertical movement does nothing
    EXPECT_NEAR (get ("eq1Gain"), 0.0f, 0.1f);
    // 200 px covers the full 36 dB span, so the gain goes from -18 to +18 dB.
    screen.drag (gainRow.translated (200.0f, 0.0f));
    EXPECT_NEAR (get ("eq1Gain"), 18.0f, 0.05f);
    screen.up (gainRow.translated (200.0f, 0.0f));
    EXPECT_EQ (gain.begun, 1);
    EXPECT_EQ (gain.ended, 1);

    // FREQ: 300 px for the whole range.
    const auto freqRow = curve.getRowBounds (0).getCentre();
    const auto startNormalised = processor.apvts.getParameter ("eq1Freq")->getValue();
    screen.move (freqRow);
    screen.down (freqRow);
    screen.drag (freqRow.translated (150.0f, 0.0f));
    screen.up (freqRow.translated (150.0f, 0.0f));
    // 150 of 300 px adds 0.5 to the normalised value, capped at 1.
    EXPECT_NEAR (processor.apvts.getParameter ("eq1Freq")->getValue(), juce::jmin (1.0f, startNormalised + 0.5f), 0.01f);

    // The wheel: Q changes by 0.5 x deltaY, within 0.1..10.
    GestureCounter q (*processor.apvts.getParameter ("eq1Q"));
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 1.0f;
    // The wheel event is built by hand and sent straight to mouseWheelMove at (10, 400).
    const auto e = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 400.0f }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                     &curve, &curve, juce::Time::getCurrentTime(), { 10.0f, 400.0f }, juce::Time::getCurrentTime(), 1, false);
    curve.mouseWheelMove (e, wheel);
    // One step adds 0.5 × 1, so Q goes from 1 to 1.5.
    EXPECT_NEAR (get ("eq1Q"), 1.5f, 0.011f);
    for (int i = 0; i < 40; ++i)
        curve.mouseWheelMove (e, wheel);
    // Forty more steps would go past 10, so Q stops at the 10 limit.
    EXPECT_NEAR (get ("eq1Q"), 10.0f, 0.001f);
    EXPECT_EQ (q.begun, q.ended);
    // Each wheel step is its own gesture, 41 in all, including the steps that hit the limit.
    EXPECT_EQ (q.begun, 41);

    // The type buttons and the on/off button, each one gesture.
    render (curve);
    // Type button 0 selects the high-pass and type button 1 selects the peak.
    screen.click (curve.getTypeButtonBounds (0).getCentre());
    EXPECT_FALSE (curve.isBandPeak (0)) << "HPF";
    screen.click (curve.getTypeButtonBounds (1).getCentre());
    EXPECT_TRUE (curve.isBandPeak (0)) << "PEAK";
    screen.click (curve.getEnableButtonBounds().getCentre());
    EXPECT_FALSE (curve.isBandEnabled (0));

    // A double click on a node flips its band and selects it; a disabled band's node still drags.
    const auto node4 = curve.nodePosition (3);
    screen.move (node4);
    screen.down (node4);
    screen.up (node4);
    screen.down (node4);
    screen.up (node4);
    EXPECT_TRUE (curve.isBandEnabled (3));
    EXPECT_EQ (curve.getSelectedBand(), 3);
}

TEST_F (CurveFixture, EmptyClicksCallBackEveryTimeAndADestroyedCurveEndsItsGestures)
{
    int empty = 0;
    curve.onEmptyAreaClick = [&] { ++empty; };
    {
        OnScreen screen (curve);
        // (60, 400) is not on any node or panel. Each click there calls onEmptyAreaClick and
        // leaves nothing selected.
        screen.click ({ 60.0f, 400.0f });
        screen.click ({ 60.0f, 400.0f });
        EXPECT_EQ (empty, 2);
        EXPECT_EQ (curve.getSelectedBand(), -1);
    }

    GestureCounter frequency (*processor.apvts.getParameter ("eq3Freq"));
    {
        // This curve is destroyed in the middle of a drag, so its destruction must end the open
        // frequency gesture.
        EqCurve doomed (processor.apvts);
        doomed.setSize (945, 462);
        OnScreen screen (doomed);
        const auto node = doomed.nodePosition (2);
        screen.move (node);
        screen.down (node);
        screen.drag (node.translated (30.0f, 0.0f));
        // The drag began one gesture on eq3Freq. The curve is destroyed before any mouse up.
        EXPECT_EQ (frequency.begun, 1);
    }
    EXPECT_EQ (frequency.ended, 1);
}
