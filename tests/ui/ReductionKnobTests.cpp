/*
 * Tests ReductionKnob on a fresh processor's purifyAmount and nrEnabled parameters: its kept
 * drawing against a freshly built knob after each host change, the lit dots and accessible value
 * for an amount, and how the value text and strip look for the switch. Drags over the disc set the
 * amount as one host gesture, and switch a switched-off section on at the press; presses on the
 * strip toggle only the switch. Destroying a knob mid-drag ends its gesture, and unknown parameter
 * ids draw as zero and ignore the mouse. The fixture freezes AnimationClock for the test and sets
 * it back to 0 afterwards.
 */
#include "ui/AnimationClock.h"
#include "ui/ReductionKnob.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ui_test;

namespace
{
// A knob at the editor's size on a fresh processor's parameters.
struct KnobFixture : ::testing::Test
{
    void SetUp() override
    {
        // A fixed time keeps repeated renders of an unchanged knob identical.
        AnimationClock::freezeAt (123456);
        knob.setSize (84, 105);
    }
    void TearDown() override { AnimationClock::freezeAt (0); }

    // setValueNotifyingHost takes a normalised 0..1 value, as a change from the host would.
    void set (const char* id, float normalised) { processor.apvts.getParameter (id)->setValueNotifyingHost (normalised); }
    float get (const char* id) { return processor.apvts.getParameter (id)->getValue(); }

    // Dots lit in the noise colour, read off a rendering at the dots' centres (23 dots on a
    // 34-pixel ring around (42, 41.75), from 135 degrees clockwise over the top to 405 degrees).
    int litDots()
    {
        const auto image = renderOver (knob);
        int lit = 0;
        for (int i = 0; i < 23; ++i)
        {
            // Dot i sits at i / 22 of 270 degrees past 135 degrees; i = 11 gives 270 degrees,
            // straight up at (42, 8).
            const auto angle = (float) i / 22.0f * 4.712389f + 2.3561945f;
            const auto pixel = image.getPixelAt (juce::roundToInt (42.0f + std::cos (angle) * 34.0f),
                                                 juce::roundToInt (41.75f + std::sin (angle) * 34.0f));
            // A dot counts as lit when its blue exceeds 120 and beats its red by more than 60.
            lit += (pixel.getBlue() > 120 && pixel.getBlue() - pixel.getRed() > 60) ? 1 : 0;
        }
        return lit;
    }

    PluginProcessor processor;
    ReductionKnob knob { processor.apvts, "purifyAmount", "nrEnabled", "NOISE", 0 };
};
} // namespace

TEST_F (KnobFixture, WhatItKeepsBetweenPaintsFollowsEveryChangeFromTheHost)
{
    // The knob keeps pictures of what does not move; after any change it must draw what a knob
    // that never drew before draws.
    struct Step
    {
        float amount, on;
    };
    // The last step moves the amount by a hair, which must still redraw as a fresh knob would.
    const Step steps[] = { { 0.2f, 1.0f }, { 0.8f, 1.0f }, { 0.8f, 0.0f }, { 0.35f, 0.0f }, { 0.35f, 1.0f }, { 0.3500001f, 1.0f } };
    // A first render lets the knob keep its pictures before any change.
    renderOver (knob);
    for (const auto& step : steps)
    {
        set ("purifyAmount", step.amount);
        set ("nrEnabled", step.on);
        ReductionKnob fresh { processor.apvts, "purifyAmount", "nrEnabled", "NOISE", 0 };
        fresh.setSize (84, 105);
        EXPECT_TRUE (samePicture (renderOver (knob), renderOver (fresh))) << "amount " << step.amount << ", switch " << step.on;
    }
}

TEST_F (KnobFixture, DotsAndValueFollowTheAmountWhileTheSectionIsOn)
{
    struct Case { float amount; bool on; int lit; const char* value; };
    // Dot i is lit when i / 22 is at most the amount: 0.5 lights i = 0 to 11, twelve dots, 1.0
    // lights all 23, and an off section lights none.
    const Case cases[] = {
        { 0.0f, true, 1, "0%, on" },     // the first dot sits at f = 0, lit from 0 up
        { 0.5f, true, 12, "50%, on" },
        { 1.0f, true, 23, "100%, on" },
        { 0.5f, false, 0, "50%, off" },
    };

    OnScreen screen (knob); // assistive technology sees components in windows only
    for (const auto& c : cases)
    {
        set ("purifyAmount", c.amount);
        set ("nrEnabled", c.on ? 1.0f : 0.0f);
        EXPECT_EQ (litDots(), c.lit) << c.amount << (c.on ? " on" : " off");

        auto* handler = knob.getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        ASSERT_NE (handler->getValueInterface(), nullptr);
        EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), c.value);
        EXPECT_EQ (handler->getTitle(), "NOISE");
    }
}

TEST_F (KnobFixture, ValueTextIsBrightWhenOnAndDimWhenOff)
{
    // The brightest pixel of the value box (42 x 15 around the disc's centre).
    const auto brightest = [this]
    {
        const auto image = renderOver (knob);
        int best = 0;
        for (int y = 35; y < 49; ++y)
            for (int x = 21; x < 63; ++x)
                best = juce::jmax (best, juce::roundToInt (image.getPixelAt (x, y).getBrightness() * 255.0f));
        return best;
    };

    set ("purifyAmount", 0.5f);
    set ("nrEnabled", 1.0f);
    const auto on = brightest();
    set ("nrEnabled", 0.0f);
    const auto off = brightest();
    // On must reach above 200 of 255, off stay below 110.
    EXPECT_GT (on, 200);
    EXPECT_LT (off, 110);
}

TEST_F (KnobFixture, StripShowsTheSwitchState)
{
    const auto stripColour = [this]
    {
        render (knob);
        const auto area = knob.getSwitchArea();
        // The strip is 84 − 15 = 69 pixels wide, 7.5 in from the left, 17 high near the bottom.
        EXPECT_EQ (area, juce::Rectangle<float> (7.5f, 79.5f, 69.0f, 17.0f));
        return renderOver (knob).getPixelAt (12, 92); // inside the strip, clear of the label
    };

    set ("nrEnabled", 1.0f);
    const auto on = stripColour();
    set ("nrEnabled", 0.0f);
    const auto off = stripColour();

    // On: the warm face with a faint gold wash; off: the cold blue-black face.
    EXPECT_GT (on.getRed(), on.getBlue());
    EXPECT_LT (off.getRed(), off.getBlue());
    EXPECT_LT (distance (off, juce::Colour (0xff0e1622)), 12);
}

TEST_F (KnobFixture, DragSetsTheAmountOverOneHundredEightyPixelsAsOneGesture)
{
    render (knob); // the strip's area exists after the first paint
    OnScreen screen (knob);
    GestureCounter amount (*processor.apvts.getParameter ("purifyAmount"));
    GestureCounter section (*processor.apvts.getParameter ("nrEnabled"));

    struct Case { float start; float pixelsUp; float expected; };
    // 180 pixels span the whole range: 90 up from 0.2 adds 0.5 to give 0.7, 18 up adds 0.1, and
    // 400 up or 300 down clamp at 1 and 0.
    const Case cases[] = { { 0.2f, 90.0f, 0.7f }, { 0.2f, 400.0f, 1.0f }, { 0.6f, -300.0f, 0.0f }, { 0.5f, 18.0f, 0.6f } };

    for (const auto& c : cases)
    {
        set ("nrEnabled", 1.0f);
        set ("purifyAmount", c.start);
        const auto begunBefore = amount.begun, endedBefore = amount.ended;

        screen.move ({ 42.0f, 40.0f });
        screen.down ({ 42.0f, 40.0f });
        // Two drag steps within one press must still make just one begin and one end.
        screen.drag ({ 42.0f, 40.0f - c.pixelsUp * 0.5f });
        screen.drag ({ 42.0f, 40.0f - c.pixelsUp });
        screen.up ({ 42.0f, 40.0f - c.pixelsUp });

        EXPECT_NEAR (get ("purifyAmount"), c.expected, 0.006f) << c.start << " dragged " << c.pixelsUp;
        EXPECT_EQ (amount.begun - begunBefore, 1);
        EXPECT_EQ (amount.ended - endedBefore, 1);
    }
    EXPECT_EQ (section.begun, 0) << "the section was on: nothing to switch";
}

TEST_F (KnobFixture, DraggingASwitchedOffSectionSwitchesItOnFirst)
{
    render (knob);
    OnScreen screen (knob);
    set ("nrEnabled", 0.0f);
    set ("purifyAmount", 0.3f);
    GestureCounter section (*processor.apvts.getParameter ("nrEnabled"));

    screen.move ({ 42.0f, 40.0f });
    screen.down ({ 42.0f, 40.0f });
    EXPECT_GT (get ("nrEnabled"), 0.5f) << "on at the press, before anything moves";
    EXPECT_FLOAT_EQ (get ("purifyAmount"), 0.3f);
    screen.up ({ 42.0f, 40.0f });
    // Switching on is its own gesture, begun and ended once.
    EXPECT_EQ (section.begun, 1);
    EXPECT_EQ (section.ended, 1);
}

TEST_F (KnobFixture, PressingTheStripTogglesOnlyTheSwitch)
{
    render (knob);
    OnScreen screen (knob);
    set ("nrEnabled", 1.0f);
    set ("purifyAmount", 0.4f);
    GestureCounter amount (*processor.apvts.getParameter ("purifyAmount"));
    GestureCounter section (*processor.apvts.getParameter ("nrEnabled"));

    // (42, 88) lies inside the strip (7.5, 79.5, 69, 17); each click flips the switch.
    screen.click ({ 42.0f, 88.0f });
    EXPECT_LT (get ("nrEnabled"), 0.5f);
    screen.click ({ 42.0f, 88.0f });
    EXPECT_GT (get ("nrEnabled"), 0.5f);

    EXPECT_FLOAT_EQ (get ("purifyAmount"), 0.4f);
    EXPECT_EQ (amount.begun, 0) << "a strip press starts no drag";
    EXPECT_EQ (section.begun, 2);
    EXPECT_EQ (section.ended, 2);
}

TEST_F (KnobFixture, AKnobDestroyedMidDragEndsItsGesture)
{
    GestureCounter amount (*processor.apvts.getParameter ("purifyAmount"));
    {
        // Destroyed at the closing brace with the mouse still down, so only its destructor can end
        // the gesture.
        ReductionKnob doomed (processor.apvts, "purifyAmount", "nrEnabled", "NOISE", 0);
        doomed.setSize (84, 105);
        render (doomed);
        OnScreen screen (doomed);
        screen.move ({ 42.0f, 40.0f });
        screen.down ({ 42.0f, 40.0f });
        screen.drag ({ 42.0f, 20.0f });
        EXPECT_EQ (amount.begun, 1);
        EXPECT_EQ (amount.ended, 0);
    }
    EXPECT_EQ (amount.ended, 1);
}

TEST_F (KnobFixture, UnknownParametersDrawAsZeroAndIgnoreTheMouse)
{
    // Neither id names a parameter in apvts.
    ReductionKnob orphan (processor.apvts, "noSuchAmount", "noSuchSwitch", "NOISE", 0);
    orphan.setSize (84, 105);
    render (orphan);
    OnScreen screen (orphan);
    screen.click ({ 42.0f, 88.0f });
    screen.move ({ 42.0f, 40.0f });
    screen.down ({ 42.0f, 40.0f });
    screen.drag ({ 42.0f, 0.0f });
    screen.up ({ 42.0f, 0.0f });
    EXPECT_FALSE (orphan.isSectionOn());
    EXPECT_EQ (orphan.getAmount(), 0.0f);
}

// Both labels read in full in the editor's 84-pixel knobs: a label that would not fit its strip
// is squeezed across just enough, one that fits keeps its natural width.
TEST (KnobLabel, EveryLabelFitsItsStripUncut)
{
    // 84 − 15 = 69, the strip width, less a pixel each side gives 67.
    const auto room = 84.0f - 15.0f - 2.0f; // the strip, less a pixel each side
    for (const auto* label : { "NOISE", "RESONANCE" })
    {
        const auto font = ReductionKnob::labelFont (label, room);
        EXPECT_LE (font.getStringWidthFloat (label), room + 0.01f) << label;
        EXPECT_GT (font.getHorizontalScale(), 0.9f) << label << ": a squeeze, not a different font";
    }
    EXPECT_EQ (ReductionKnob::labelFont ("NOISE", room).getHorizontalScale(), 1.0f) << "a label that fits is left alone";
}
