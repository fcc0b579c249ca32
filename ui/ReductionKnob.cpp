/*
 * Draws an amount control with an on/off strip beneath it, each bound to a host parameter looked
 * up by ID in the value tree; a null parameter leaves the control drawn but inert for that part. A
 * left press on the strip flips the switch as one gesture, and a press elsewhere opens one amount
 * gesture that the vertical drag feeds until mouseUp, the next press or destruction closes it.
 * Painting stacks three passes: an under layer (disc, glow base), the animated wisps, and an over
 * layer (centre glow, vignette, percentage, dot ring, strip). The under and over layers go through
 * LayerCache objects keyed by switch state and amount. An accessibility value interface exposes
 * the amount as 0 to 100 percent.
 */
#include "ui/ReductionKnob.h"

#include "common/DecimalText.h"
#include "ui/AnimationClock.h"
#include "ui/Fonts.h"
#include "ui/LayerCache.h"
#include "ui/Palette.h"

#include <cmath>

namespace
{
// The section's colours: [0] noise (blue), [1] resonance (violet).
struct KnobColours
{
    // Gradient stop colours of the glow; each pairs with the alpha of the same stop in the next
    // line, which is scaled by the glow strength when drawn.
    juce::Colour innerFill, glowCentre, glowStop38, glowStop66, glowStop84, glowEdge;
    float glowCentreAlpha, glowStop38Alpha, glowStop66Alpha, glowStop84Alpha, glowEdgeAlpha;
    juce::Colour wisp, wispInner, centreGlow, litDot;
};

// Every lookup uses index 0 for 0 and index 1 for any other colourIndex, so a stray index still
// reads a valid entry.
const KnobColours kColours[2] = {
    { juce::Colour (0xff000008), juce::Colour (0xff000514), juce::Colour (0xff010e34), juce::Colour (0xff08349e),
      juce::Colour (0xff1258d7), juce::Colour (0xff05236c), 0.45f, 0.16f, 0.42f, 0.45f, 0.30f,
      juce::Colour (0xff50b4ff), juce::Colour (0xff1e64dc), juce::Colour (0xffa0e6ff), juce::Colour (0xff00d4ff) },
    { juce::Colour (0xff040008), juce::Colour (0xff0a0019), juce::Colour (0xff190546), juce::Colour (0xff370882),
      juce::Colour (0xff6e14c8), juce::Colour (0xff500fa0), 0.33f, 0.12f, 0.30f, 0.33f, 0.22f,
      juce::Colour (0xffb428ff), juce::Colour (0xff780fc8), juce::Colour (0xffd28cff), juce::Colour (0xffc850ff) },
};

constexpr float kTwoPi = juce::MathConstants<float>::twoPi;

// Bounding box of a circle around its centre, the form fillEllipse and drawEllipse take.
juce::Rectangle<float> circle (float x, float y, float radius) { return { x - radius, y - radius, 2.0f * radius, 2.0f * radius }; }

// A switch counts as on above the middle of its range, in the editor as in the processor.
bool isOn (const juce::RangedAudioParameter* p) { return p != nullptr && p->getValue() > 0.5f; }

// One begin, set and end, so a click reaches the host as a single change rather than an open
// gesture.
void setAsGesture (juce::RangedAudioParameter& p, float normalised)
{
    p.beginChangeGesture();
    p.setValueNotifyingHost (normalised);
    p.endChangeGesture();
}

// Reports the amount (0..100 %) and the section's state to assistive technology.
class KnobValue : public juce::AccessibilityValueInterface
{
public:
    explicit KnobValue (ReductionKnob& k) : knob (k) {}

    bool isReadOnly() const override { return false; }
    // The amount rounded to whole percent, e.g. a normalised 0.456 reads as 46.
    double getCurrentValue() const override { return std::round (knob.getAmount() * 100.0); }
    juce::String getCurrentValueAsString() const override
    {
        // Same rounding as the number, followed by the switch state, e.g. "46%, on".
        return juce::String (juce::roundToInt (knob.getAmount() * 100.0f)) + "%, " + (knob.isSectionOn() ? "on" : "off");
    }
    // Out-of-range requests are clamped, so 150 sets 1.0 and -5 sets 0.0.
    void setValue (double percent) override { knob.setAmountAsGesture ((float) juce::jlimit (0.0, 1.0, percent / 100.0)); }
    void setValueAsString (const juce::String& text) override
    {
        // Text that parseDecimal cannot read changes nothing.
        if (const auto percent = parseDecimal (text))
            setValue (*percent);
    }
    // Whole-percent steps across 0 to 100, matching what getCurrentValue reports.
    AccessibleValueRange getRange() const override { return { { 0.0, 100.0 }, 1.0 }; }

private:
    ReductionKnob& knob;
};
} // namespace

ReductionKnob::ReductionKnob (juce::AudioProcessorValueTreeState& t, const juce::String& amountId,
                              const juce::String& switchId, const juce::String& labelText, int colourIndex)
    : tree (&t), amountParameter (t.getParameter (amountId)), switchParameter (t.getParameter (switchId)),
      label (labelText), index (colourIndex)
{
    setTitle (label);
    setDescription ("Drag up or down to set the amount; press the strip to switch the section on or off.");
}

// Closes an amount gesture that is still open if the knob is deleted mid-drag, so the host never
// keeps a begun gesture.
ReductionKnob::~ReductionKnob() { endDrag(); }

bool ReductionKnob::isSectionOn() const noexcept { return isOn (switchParameter); }
// A missing amount parameter reads as 0, which paints as 0% with no dots lit.
float ReductionKnob::getAmount() const noexcept { return amountParameter != nullptr ? amountParameter->getValue() : 0.0f; }

void ReductionKnob::setAmountAsGesture (float normalised)
{
    if (amountParameter != nullptr)
        setAsGesture (*amountParameter, normalised);
    // Repaints even without a parameter, so the picture always follows the call.
    repaint();
}

std::unique_ptr<juce::AccessibilityHandler> ReductionKnob::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::slider, juce::AccessibilityActions(),
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<KnobValue> (*this) });
}

//==============================================================================
void ReductionKnob::mouseDown (const juce::MouseEvent& e)
{
    // Only the left button acts; right and middle presses are ignored entirely.
    if (! e.mods.isLeftButtonDown())
        return;

    // switchArea is assigned in paintStrip, so the hit test uses the strip's rectangle as painted.
    if (switchArea.contains (e.position))
    {
        if (switchParameter != nullptr)
            setAsGesture (*switchParameter, isOn (switchParameter) ? 0.0f : 1.0f);
        repaint();
        return;
    }

    // Keeps begin and end gestures paired: without this a second press would begin a new amount
    // gesture over one never ended.
    endDrag(); // a press that arrives mid-drag ends the old gesture first
    dragging = true;
    dragStartY = e.position.y;
    // The drag is measured from this press, so the amount moves relative to where it was and never
    // jumps to the pointer.
    dragStartValue = getAmount();

    // Dragging a switched-off section switches it on at once.
    if (switchParameter != nullptr && ! isOn (switchParameter))
        setAsGesture (*switchParameter, 1.0f);

    // Held open across every mouseDrag until endDrag, so the whole drag is one gesture for the
    // host.
    if (amountParameter != nullptr)
        amountParameter->beginChangeGesture();
}

void ReductionKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || amountParameter == nullptr)
        return;

    // Upward movement raises the amount: moving up by half of kDragPixelsForFullRange from a start
    // of 0.2 gives 0.7, and further travel is clamped at 1.0.
    const auto value = juce::jlimit (0.0f, 1.0f, (dragStartY - e.position.y) / kDragPixelsForFullRange + dragStartValue);
    amountParameter->setValueNotifyingHost (value);
    repaint();
}

void ReductionKnob::mouseUp (const juce::MouseEvent&) { endDrag(); }

void ReductionKnob::endDrag()
{
    // dragging is cleared even without a parameter, so a later press starts from a clean state.
    if (dragging && amountParameter != nullptr)
        amountParameter->endChangeGesture();
    dragging = false;
}

//==============================================================================
void ReductionKnob::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto cx = w * 0.5f;
    // Centres the disc in the height above the label strip; at 84 x 105, cy = (105 - 29.5) / 2 + 4
    // = 41.75.
    const auto cy = (h - 19.0f - 10.5f) * 0.5f + 4.0f;
    // Capped at 34 pixels, which an 84-wide knob reaches (84 x 0.42 = 35.28), giving r = 32 and r2
    // = 31.
    const auto ringRadius = juce::jmin (w * 0.42f, 34.0f);
    const auto r = ringRadius - 2.0f;
    const auto r2 = r - 1.0f;

    const auto on = isOn (switchParameter);
    const auto value = getAmount();
    // An on section glows from 0.33 at 0% to 1.0 at 100% (0.665 at 50%); off it never glows,
    // whatever the amount.
    const auto glow = on ? value * 0.67f + 0.33f : 0.0f;
    const auto glowing = glow > 0.005f;

    // Only the wisps move from tick to tick; what lies under and over them is kept as pictures.
    const auto key = juce::String (on ? "on " : "off ") + LayerCache::exactly (value);
    // The key holds the two inputs these layers depend on besides size, so a change of switch
    // state or amount produces a different key.
    under.draw (g, getLocalBounds(), key, [&] (juce::Graphics& layer)
    {
        paintDisc (layer, cx, cy, r, r2);
        if (glowing)
            paintGlowBase (layer, cx, cy, r2, glow);
    });
    if (glowing)
        paintWisps (g, cx, cy, r2, glow, (float) AnimationClock::now() * 0.001f);
    over.draw (g, getLocalBounds(), key, [&] (juce::Graphics& layer)
    {
        if (glowing)
            paintGlowCentre (layer, cx, cy, r2, glow);
        paintCover (layer, cx, cy, ringRadius, r2, on, value);
    });
}

void ReductionKnob::paintCover (juce::Graphics& g, float cx, float cy, float ringRadius, float r2, bool on, float value)
{
    // Vignette, always.
    juce::ColourGradient vignette (juce::Colours::transparentBlack, cx, cy,
                                   palette::withAlpha255 (juce::Colours::black, 140), cx, cy + r2, true);
    vignette.addColour (0.7, juce::Colours::transparentBlack);
    g.setGradientFill (vignette);
    // Darkens towards the rim, from clear at 70% of r2 to black at the edge.
    g.fillEllipse (circle (cx, cy, r2));

    // Value, dots and strip are painted last so they sit above the vignette and glow.
    paintValue (g, cx, cy, on, value);
    paintDots (g, cx, cy, ringRadius, on, value);
    paintStrip (g, on);
}

void ReductionKnob::paintDisc (juce::Graphics& g, float cx, float cy, float r, float r2) const
{
    juce::ColourGradient body (juce::Colour (0xff2a3340).withAlpha (0.35f), cx - r + 0.36f * 2.0f * r, cy - r + 0.28f * 2.0f * r,
                               juce::Colour (0xff040810).withAlpha (0.35f), cx, cy + r, true);
    body.addColour (0.28, juce::Colour (0xff181e2a).withAlpha (0.35f));
    body.addColour (0.58, juce::Colour (0xff0d1318).withAlpha (0.35f));
    body.addColour (0.8, juce::Colour (0xff080c12).withAlpha (0.35f));
    g.setGradientFill (body);
    g.fillEllipse (circle (cx, cy, r));

    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.drawEllipse (circle (cx, cy, r), 1.0f);

    g.setColour (palette::goldAccent.withAlpha (0.07f));
    // A faint gold ring 5.3 pixels inside the rim.
    g.drawEllipse (circle (cx, cy, r).reduced (5.3f), 1.0f);

    // The section's tint over the inner disc, at 15%.
    g.setColour (kColours[index == 0 ? 0 : 1].innerFill.withAlpha (0.15f));
    g.fillEllipse (circle (cx, cy, r2));
}

void ReductionKnob::paintGlowBase (juce::Graphics& g, float cx, float cy, float r2, float glow) const
{
    const auto& c = kColours[index == 0 ? 0 : 1];
    juce::ColourGradient base (c.glowCentre.withAlpha (c.glowCentreAlpha * glow), cx, cy,
                               c.glowEdge.withAlpha (c.glowEdgeAlpha * glow), cx, cy + r2, true);
    base.addColour (0.38, c.glowStop38.withAlpha (c.glowStop38Alpha * glow));
    base.addColour (0.66, c.glowStop66.withAlpha (c.glowStop66Alpha * glow));
    base.addColour (0.84, c.glowStop84.withAlpha (c.glowStop84Alpha * glow));
    g.setGradientFill (base);
    g.fillEllipse (circle (cx, cy, r2));
}

void ReductionKnob::paintWisps (juce::Graphics& g, float cx, float cy, float r2, float glow, float s) const
{
    const auto& c = kColours[index == 0 ? 0 : 1];

    // Seven wisps drifting inwards, fading in and out over their cycle.
    for (int i = 0; i < 7; ++i)
    {
        const auto p = std::fmod (s * 0.07f + (float) i / 7.0f, 1.0f);
        // Fades in linearly over the first 15% of the cycle, holds, then fades out from halfway to
        // zero at the end; at p = 0.75 the alpha is 0.5 x glow x 0.32.
        const auto a = (p > 0.5f ? 1.0f - (p - 0.5f) * 2.0f : 1.0f) * (p < 0.15f ? p / 0.15f : 1.0f) * glow * 0.32f;
        if (a < 0.005f)
            continue;

        const auto b = (float) i / 7.0f * kTwoPi;
        const auto sign = (i % 2 == 1) ? -1.0f : 1.0f;
        const auto angle = std::sin (1.7f * b + 0.22f * s) * 0.18f + b + 0.045f * s * sign;
        // Starts at 0.75 r2 from the centre and drifts inwards as p grows, further at stronger
        // glow: at glow 1 it ends near 0.2 r2.
        const auto distance = (0.75f - p * 0.55f * glow) * r2;
        const auto x = cx + std::cos (angle) * distance, y = cy + std::sin (angle) * distance;
        const auto q = (p * 0.3f + 0.8f + glow * 0.12f) * r2;

        // The gradient is round and clear from radius q on: only the circle inside it shows.
        juce::ColourGradient wisp (c.wisp.withAlpha (a), x, y, c.wisp.withAlpha (0.0f), x + q, y, true);
        wisp.addColour (0.42, c.wispInner.withAlpha (a * 0.35f));
        g.setGradientFill (wisp);
        g.fillEllipse (circle (x, y, q));
    }

    // Four orbs circling slowly.
    for (int i = 0; i < 4; ++i)
    {
        // Each orb is a quarter cycle apart, offset by an eighth so none starts at zero alpha
        // together.
        const auto p = std::fmod (s * 0.05f + (float) i * 0.25f + 0.125f, 1.0f);
        // A sine bump over the cycle, zero at p = 0 and p = 1, highest at p = 0.5.
        const auto a = std::sin (p * juce::MathConstants<float>::pi) * glow * 0.2f;
        if (a < 0.005f)
            continue;

        const auto angle = (float) i * 0.25f * kTwoPi + s * 0.03f;
        const auto distance = (1.0f - p * 0.5f) * r2 * 0.3f;
        const auto q = r2 * 0.35f;
        const auto x = cx + std::cos (angle) * distance, y = cy + std::sin (angle) * distance;

        g.setGradientFill (juce::ColourGradient (c.wisp.withAlpha (a), x, y, c.wisp.withAlpha (0.0f), x + q, y, true));
        g.fillEllipse (circle (x, y, q));
    }
}

void ReductionKnob::paintGlowCentre (juce::Graphics& g, float cx, float cy, float r2, float glow) const
{
    const auto& c = kColours[index == 0 ? 0 : 1];
    // Grows from 0.55 r2 towards 0.8 r2 as glow rises.
    const auto q = (glow * 0.25f + 0.55f) * r2;
    juce::ColourGradient centre (c.centreGlow.withAlpha (glow * 0.09f), cx, cy, c.centreGlow.withAlpha (0.0f), cx, cy + q, true);
    centre.addColour (0.5, c.centreGlow.withAlpha (glow * 0.04f));
    g.setGradientFill (centre);
    g.fillEllipse (circle (cx, cy, q));
}

void ReductionKnob::paintValue (juce::Graphics& g, float cx, float cy, bool on, float value) const
{
    const auto text = juce::String (juce::roundToInt (value * 100.0f)) + "%";
    const juce::Rectangle<int> box (juce::roundToInt (cx - 21.0f), juce::roundToInt (cy - 7.0f), 42, 15);
    g.setFont (makeBoldFont (12.0f));

    if (on)
    {
        // Two copies shifted a pixel up-left and down-right form a coloured halo behind the bright
        // text.
        g.setColour (juce::Colour (0x5938e8ff));
        g.drawText (text, box.translated (-1, -1), juce::Justification::centred, true);
        g.drawText (text, box.translated (1, 1), juce::Justification::centred, true);
        g.setColour (palette::withAlpha255 (juce::Colours::white, 245));
    }
    else
    {
        g.setColour (palette::withAlpha255 (juce::Colours::white, 64));
    }
    g.drawText (text, box, juce::Justification::centred, true);
}

void ReductionKnob::paintDots (juce::Graphics& g, float cx, float cy, float ringRadius, bool on, float value) const
{
    // Dot count follows the ring size, between 16 and 36; a 34-pixel ring gives round(23.12) = 23
    // dots.
    const auto n = juce::jlimit (16, 36, juce::roundToInt (ringRadius * 0.68f));
    const auto e = juce::jlimit (1.0f, 1.25f, ringRadius * 0.036f);
    const auto lit = kColours[index == 0 ? 0 : 1].litDot;

    for (int i = 0; i < n; ++i)
    {
        // n is at least 16, so n - 1 is never zero and f runs exactly from 0 to 1.
        const auto f = (float) i / (float) (n - 1);
        // Spans three quarters of a turn starting at 135 degrees, leaving the gap at the bottom.
        const auto angle = f * 4.712389f + 2.3561945f; // from the lower left, clockwise over the top
        const auto x = cx + std::cos (angle) * ringRadius, y = cy + std::sin (angle) * ringRadius;

        // Lit up to the amount: with 23 dots at 0.5, dots 0 to 11 light; at 0% dot 0 still lights
        // while on.
        if (on && f <= value)
        {
            g.setColour (palette::withAlpha255 (lit, 76));
            g.fillEllipse (circle (x, y, 2.5f * e));
            g.setColour (palette::withAlpha255 (lit, 148));
            g.fillEllipse (circle (x, y, e));
        }
        else
        {
            g.setColour (juce::Colours::white.withAlpha (on ? 0.12f : 0.06f));
            g.fillEllipse (circle (x, y, e));
        }
    }
}

juce::Font ReductionKnob::labelFont (const juce::String& text, float room)
{
    auto font = makeBoldFont (13.0f);
    const auto needed = font.getStringWidthFloat (text);
    // Squeezes wide labels horizontally to fit: 60 pixels of text in 52 of room scale the font by
    // 52/60.
    if (needed > room)
        font.setHorizontalScale (font.getHorizontalScale() * room / needed);
    return font;
}

void ReductionKnob::paintStrip (juce::Graphics& g, bool on)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Stored for mouseDown's hit test; at 84 x 105 the strip spans x 7.5 to 76.5, y 79.5 to 96.5.
    switchArea = { 7.5f, h - 25.5f, w - 15.0f, 17.0f };
    // The strip's right edge, the same as switchArea's right.
    const auto right = (w - 15.0f) + 7.5f;
    const auto top = switchArea.getY();

    g.setColour (on ? palette::controlFaceOn : palette::controlFaceOff);
    g.fillRoundedRectangle (switchArea, 5.1f);

    g.setColour (palette::withAlpha255 (juce::Colours::white, 18));
    // The highlight lines are skipped on strips too narrow to hold them.
    if (right - 3.0f > 10.5f)
        g.fillRect (10.5f, (float) (int) top, right - 3.0f - 10.5f, 1.0f);

    g.setColour (palette::outline);
    g.drawRoundedRectangle (switchArea, 5.1f, 1.0f);

    g.setColour (palette::topHighlight);
    if (right - 2.0f > 9.5f)
        g.fillRect (9.5f, (float) (int) (top + 1.0f), right - 2.0f - 9.5f, 1.0f);

    if (on)
    {
        g.setColour (palette::withAlpha255 (palette::goldAccent, 31));
        g.fillRoundedRectangle (9.5f, top + 2.0f, juce::jmax (0.0f, w - 15.0f - 4.0f), 13.0f, 4.0f);
    }

    g.setFont (labelFont (label, switchArea.getWidth() - 2.0f));
    g.setColour (on ? palette::warmLabelOn : palette::withAlpha255 (palette::warmLabelOff, 115));
    // Not allowed to fall back to ellipsis, since labelFont has already made the text fit.
    g.drawText (label, switchArea, juce::Justification::centred, false);
}
