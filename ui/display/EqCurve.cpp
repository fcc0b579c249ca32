/*
 * Shows and edits four EQ bands straight on the processor's parameters. paint draws the gain grid
 * and labels, the summed response of the enabled bands, the numbered nodes and, when a band is
 * selected, its panel through a cached picture. A press goes first to the selected band's panel
 * (on/off button, type buttons, or a value row that starts a horizontal drag), then to a node
 * (which starts a frequency and gain drag), and otherwise clears the selection. Gestures opened by
 * a press are closed in endGestures, which runs on release, on the next press and on destruction.
 * The panel's hit areas are the ones laid out by the last paint.
 */
#include "ui/display/EqCurve.h"

#include "dsp/ParametricEq.h"
#include "plugin/ParameterIds.h"
#include "ui/Fonts.h"
#include "ui/display/FrequencyAxis.h"

#include <cmath>

namespace
{
// The bands' parameter identifiers, from the parameter table.
struct BandIds
{
    // type stays empty for a band with no type parameter, and parameter() then returns null for
    // it.
    juce::String enabled, type, frequency, gain, q;
};

// Built once, from the first four entries of the parameter table.
const std::array<BandIds, 4> kBandIds = []
{
    std::array<BandIds, 4> ids;
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const auto& band = zd9::kEqBandParameters[i];
        ids[i] = { zd9::paramId (band.enabled), band.hasType() ? juce::String (zd9::paramId (band.type)) : juce::String(),
                   zd9::paramId (band.frequency), zd9::paramId (band.gain), zd9::paramId (band.q) };
    }
    return ids;
}();

const juce::Colour kGold (0xffd0aa75);
const juce::Colour kNodeGround (0xff020508);
const juce::Colour kBrightGold (0xf2f0d296);

// Distance from a node's centre that still counts as a hit; the selected node's halo has this
// radius too.
constexpr float kNodeHitRadius = 21.0f;
constexpr float kPanelWidth = 162.0f;

// Begin, set and end around one value, so the host sees the edit as a single gesture.
void oneGestureEdit (juce::RangedAudioParameter& p, float normalised)
{
    p.beginChangeGesture();
    p.setValueNotifyingHost (normalised);
    p.endChangeGesture();
}

bool inside (juce::Rectangle<float> r, juce::Point<float> p) { return r.contains (p); }

// A round button face: enabled (bright) or not (dim), as the nodes and the panel's on/off button share.
void drawRoundFace (juce::Graphics& g, juce::Rectangle<float> circle, bool enabled, bool selected)
{
    g.setColour (kNodeGround);
    g.fillEllipse (circle);
    g.setColour (enabled ? juce::Colour (0x40d0aa75) : juce::Colour (0x2ed0aa75));
    g.fillEllipse (circle);
    g.setColour (enabled ? (selected ? kBrightGold : kGold) : juce::Colour (0x73d0aa75));
    g.drawEllipse (circle, enabled ? 2.0f : 1.5f);
}
} // namespace

EqCurve::EqCurve (juce::AudioProcessorValueTreeState& tree) : apvts (tree)
{
    setTitle ("EQ curve");
    setDescription ("Drag a numbered node to set a band's frequency and gain; double click it to switch the band; "
                    "the mouse wheel sets the selected band's Q.");
}

// Closes any gesture a press left open if the component goes away mid-drag.
EqCurve::~EqCurve() { endGestures(); }

juce::RangedAudioParameter* EqCurve::parameter (const juce::String& id) const
{
    // An empty id returns null without asking the tree.
    return id.isEmpty() ? nullptr : apvts.getParameter (id);
}

juce::RangedAudioParameter* EqCurve::rowParameter (int row, int band) const
{
    const auto& ids = kBandIds[(size_t) band];
    // Row 0 is frequency, 1 gain and any other Q, the order of the panel's rows.
    return parameter (row == 0 ? ids.frequency : row == 1 ? ids.gain : ids.q);
}

float EqCurve::valueInUnits (const juce::String& id) const
{
    auto* p = parameter (id);
    // The normalised value is clamped before conversion, so the units stay inside the range; a
    // missing parameter reads 0.
    return p != nullptr ? p->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p->getValue())) : 0.0f;
}

float EqCurve::getBandFrequency (int i) const { return valueInUnits (kBandIds[(size_t) i].frequency); }
float EqCurve::getBandGain (int i) const { return valueInUnits (kBandIds[(size_t) i].gain); }
float EqCurve::getBandQ (int i) const { return valueInUnits (kBandIds[(size_t) i].q); }

bool EqCurve::isBandEnabled (int i) const
{
    auto* p = parameter (kBandIds[(size_t) i].enabled);
    return p != nullptr && p->getValue() > 0.5f; // on above the middle, as in the processor
}

bool EqCurve::isBandPeak (int i) const
{
    // The second and third bands are always peaks; the first and last are peaks only while their
    // type is above the middle, and read as pass filters when the type is missing.
    if (i == 1 || i == 2)
        return true;
    auto* type = parameter (kBandIds[(size_t) i].type);
    return type != nullptr && type->getValue() > 0.5f;
}

juce::Point<float> EqCurve::nodePosition (int i) const
{
    // Depends on the current size, so node positions move with every resize.
    return { axis::frequencyToX (getBandFrequency (i), (float) getWidth()), axis::gainToY (getBandGain (i), (float) getHeight()) };
}

EqCurve::Designs EqCurve::designEnabledBands() const
{
    Designs designs;
    // Only enabled bands are packed, in band order, into designs.bands, with count telling how
    // many; a non-peak first band is a high-pass, a non-peak last band a low-pass.
    for (int i = 0; i < kNumBands; ++i)
    {
        if (! isBandEnabled (i))
            continue;
        const auto shape = isBandPeak (i) ? eq_response::Shape::peak : i == 0 ? eq_response::Shape::highPass : eq_response::Shape::lowPass;
        // Designed at the frequency the filters themselves would use at this rate.
        designs.bands[(size_t) designs.count++] = eq_response::design<double> (
            shape, ParametricEq::designFrequency (getBandFrequency (i), kCurveSampleRate), getBandGain (i), getBandQ (i), kCurveSampleRate);
    }
    return designs;
}

double EqCurve::responseDb (const Designs& designs, double frequency)
{
    // Angular frequency in radians per sample at the curve's rate.
    const auto w = 2.0 * juce::MathConstants<double>::pi * frequency / kCurveSampleRate;
    double total = 0.0;
    for (int b = 0; b < designs.count; ++b)
    {
        double numerator, denominator;
        eq_response::squaredMagnitudes (designs.bands[(size_t) b], w, numerator, denominator);
        // Adding each band's dB equals multiplying the cascaded responses. The 1e-30 keeps a zero
        // denominator from dividing by zero, and the 1e-20 floor holds a band at no less than -200
        // dB. With no bands the total is 0 dB.
        total += 10.0 * std::log10 (juce::jmax (1.0e-20, numerator / (denominator + 1.0e-30)));
    }
    return total;
}

void EqCurve::setSelectedBand (int band)
{
    // -1 means no band is selected; anything lower or above the last band is clamped.
    selectedBand = juce::jlimit (-1, kNumBands - 1, band);
    repaint();
}

juce::String EqCurve::formatFrequency (float hz)
{
    // For example 1250 Hz gives "1.25 kHz" and 440.7 Hz gives "440 Hz", since the cast truncates.
    return hz >= 1000.0f ? juce::String (hz / 1000.0f, 2) + " kHz" : juce::String ((int) hz) + " Hz";
}

// Zero and positive gains get a plus sign: 2.5 gives "+2.5 dB", -2.5 gives "-2.5 dB".
juce::String EqCurve::formatGain (float db) { return (db >= 0.0f ? "+" : "") + juce::String (db, 1) + " dB"; }

juce::String EqCurve::formatQ (float q) { return juce::String (q, 2); }

//==============================================================================
void EqCurve::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    if (w > 0.0f)
    {
        g.setColour (juce::Colour (0x38d4b481));
        for (const auto gain : { -12.0f, -6.0f, 6.0f, 12.0f })
            g.fillRect (0.0f, (float) juce::roundToInt (axis::gainToY (gain, h)), w, 1.0f);
    }

    g.setFont (makeRegularFont (12.5f));
    g.setColour (juce::Colour (0x8cd0aa75));
    for (const auto& [gain, text] : { std::pair<float, const char*> { -12.0f, "-12" }, { -6.0f, "-6" }, { 6.0f, " 6" }, { 12.0f, " 12" } })
    {
        const auto y = juce::roundToInt (axis::gainToY (gain, h));
        g.drawText (text, 2, y - 8, 26, 16, juce::Justification::left, true);
    }

    const auto designs = designEnabledBands();
    if (designs.count > 0)
    {
        juce::Path curve;
        // Points are evenly spaced in x while the frequency grows exponentially, starting at 20 Hz
        // at the left edge; kCurvePoints must be at least 2 for the division.
        for (int j = 0; j < kCurvePoints; ++j)
        {
            const auto v = (float) j / (float) (kCurvePoints - 1);
            const auto total = (float) responseDb (designs, 20.0 * std::exp ((double) v * axis::kLogSpan));
            const juce::Point<float> point (v * w, axis::gainToY (total, h)); // not clamped: the view clips
            if (j == 0)
                curve.startNewSubPath (point);
            else
                curve.lineTo (point);
        }

        // The fill copies the curve and closes it along the 0 dB line, shading the area between
        // the response and zero.
        auto fill = curve;
        const auto zero = h / 2.0f + 0.5f;
        fill.lineTo (w, zero);
        fill.lineTo (0.0f, zero);
        fill.closeSubPath();
        g.setColour (juce::Colour (0x0fd0aa75));
        g.fillPath (fill);
        g.setColour (kGold);
        g.strokePath (curve, juce::PathStrokeType (1.5f, juce::PathStrokeType::beveled));
    }

    juce::Font numberFont (getBoldTypeface());
    numberFont.setHeight (13.65f);
    for (int i = 0; i < kNumBands; ++i)
    {
        const auto [x, y] = nodePosition (i);
        const auto enabled = isBandEnabled (i);
        const auto selected = i == selectedBand;

        // Only an enabled, selected node gets the halo.
        if (enabled && selected)
        {
            g.setColour (juce::Colour (0x26d0aa75));
            g.fillEllipse (x - 21.0f, y - 21.0f, 42.0f, 42.0f);
        }
        drawRoundFace (g, { x - 8.0f, y - 8.0f, 16.0f, 16.0f }, enabled, selected);

        const auto number = juce::String (i + 1);
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (numberFont, number, 0.0f, 0.0f);
        // The glyphs' own box, taken from the first to the last glyph, centres the number
        // vertically on the node; its width centres it horizontally.
        const auto box = glyphs.getBoundingBox (0, -1, true);
        g.setColour (! enabled ? juce::Colour (0x99d0aa75) : selected ? kBrightGold : kGold);
        glyphs.draw (g, juce::AffineTransform::translation (x - numberFont.getStringWidthFloat (number) / 2.0f,
                                                            y - (box.getY() + box.getHeight() / 2.0f)));
    }

    // Drawn last, so the panel lies over the nodes and the curve.
    if (selectedBand >= 0)
    {
        // The panel changes only with its band's settings or a drag on one of its rows.
        layOutBandPanel (selectedBand);
        const auto s = selectedBand;
        // The key names everything drawBandPanel shows, including which row a drag highlights, so
        // any visible change gives a different key.
        const auto key = juce::String (s) + (isBandEnabled (s) ? " on " : " off ") + (isBandPeak (s) ? "peak " : "pass ")
                       + formatFrequency (getBandFrequency (s)) + formatGain (getBandGain (s)) + formatQ (getBandQ (s))
                       + (valueDragActive && valueDragBand == s ? " row " + juce::String (valueDragRow) : juce::String());
        panelPicture.draw (g, panelBounds.getSmallestIntegerContainer(), key, [this, s] (juce::Graphics& panel) { drawBandPanel (panel, s); });
    }
}

// Lays out the panel and its hit areas, which mouseDown then uses. At 945 px width the first
// band's panel starts at 66.15, the second at 0.35 × 783 = 274.05, and the last at 945 − 162 −
// 66.15 = 716.85. The first and last bands get the taller panel, with room for two type buttons.
void EqCurve::layOutBandPanel (int s)
{
    const auto w = (float) getWidth();
    const auto d = s == 0 ? 0.07f * w : s == 1 ? 0.35f * (w - kPanelWidth) : s == 2 ? 0.58f * (w - kPanelWidth) : w - kPanelWidth - 0.07f * w;
    const auto height = (s == 0 || s == 3) ? 130.0f : 103.0f;

    panelBounds = { d, 61.0f, kPanelWidth, height };
    freqRowBounds = { d + 2.0f, 88.0f, 158.0f, 23.0f };
    gainRowBounds = { d + 2.0f, 111.0f, 158.0f, 23.0f };
    qRowBounds = { d + 2.0f, 134.0f, 158.0f, 23.0f };
    enableButtonBounds = { d + 139.0f, 64.0f, 17.0f, 17.0f };
    if (s == 0 || s == 3)
    {
        typeButtonBounds[0] = { d + 8.0f, 163.0f, 69.0f, 23.0f };
        typeButtonBounds[1] = { d + 81.0f, 163.0f, 69.0f, 23.0f };
    }
    else
    {
        typeButtonBounds[0] = { d + 8.0f, 163.0f, 146.0f, 23.0f };
        typeButtonBounds[1] = {};
    }
}

void EqCurve::drawBandPanel (juce::Graphics& g, int s)
{
    // The fixed y positions here match those of layOutBandPanel, so the two must change together.
    const auto d = panelBounds.getX();
    const auto height = panelBounds.getHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xd1121a2a), d, 61.0f, juce::Colour (0xc70a101e), d + kPanelWidth, 61.0f + height, false));
    g.fillRoundedRectangle (panelBounds, 8.0f);

    g.setFont (makeBoldFont (12.5f));
    g.setColour (juce::Colour (0xbfd0aa75));
    g.drawText ("BAND " + juce::String (s + 1), juce::roundToInt (d + 10.0f), 65, 80, 16, juce::Justification::left, true);

    // The on/off button with a power symbol (its gap at the top).
    const auto enabled = isBandEnabled (s);
    drawRoundFace (g, enableButtonBounds, enabled, false);
    const auto cx = enableButtonBounds.getCentreX(), cy = enableButtonBounds.getCentreY();
    // The symbol's radius is 0.55 of the button's; the line runs from above the circle down to a
    // quarter of that radius short of the centre.
    const auto r = 0.55f * enableButtonBounds.getWidth() / 2.0f;
    g.setColour (juce::Colour (208, 170, 117).withAlpha (enabled ? 1.0f : 153.0f / 255.0f));
    const juce::PathStrokeType stroke (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path line, arc;
    line.startNewSubPath (cx, cy - r - 1.5f);
    line.lineTo (cx, cy - 0.25f * r);
    // The arc starts 0.45 radians clockwise from the top, leaving a gap around the line.
    arc.addCentredArc (cx, cy, r, r, 0.0f, 0.45f, 5.8331857f, true);
    g.strokePath (line, stroke);
    g.strokePath (arc, stroke);

    g.setColour (juce::Colour (0x1affffff));
    g.drawLine (d + 8.0f, 84.0f, d + 154.0f, 84.0f, 1.0f);

    // A row is highlighted only while a value drag holds that row of this band.
    const auto highlighted = [this, s] (int row) { return valueDragActive && valueDragRow == row && valueDragBand == s; };
    drawValueRow (g, freqRowBounds, "FREQ", formatFrequency (getBandFrequency (s)), highlighted (0));
    drawValueRow (g, gainRowBounds, "GAIN", formatGain (getBandGain (s)), highlighted (1));
    drawValueRow (g, qRowBounds, "Q", formatQ (getBandQ (s)), highlighted (2));

    if (s == 0 || s == 3)
    {
        g.setColour (juce::Colour (0x1ad0aa75));
        g.drawLine (d + 8.0f, 160.0f, d + 154.0f, 160.0f, 1.0f);
        const auto peak = isBandPeak (s);
        // The first button reads HPF on the first band and LPF on the last, and is lit while the
        // band is not a peak.
        drawTypeButton (g, typeButtonBounds[0], s == 0 ? "HPF" : "LPF", ! peak);
        drawTypeButton (g, typeButtonBounds[1], "PEAK", peak);
    }
}

void EqCurve::drawValueRow (juce::Graphics& g, juce::Rectangle<float> row, const juce::String& label,
                                     const juce::String& value, bool highlighted) const
{
    if (highlighted)
    {
        g.setColour (juce::Colour (0x14d0aa75));
        g.fillRoundedRectangle (row, 3.0f);
    }

    const auto lx = juce::roundToInt (row.getX() + 8.0f), ly = juce::roundToInt (row.getY() + 4.0f);
    g.setFont (makeBoldFont (11.0f));
    g.setColour (juce::Colour (0x73d0aa75));
    g.drawText (label, lx, ly, 38, 10, juce::Justification::left, true);

    g.setFont (makeBoldFont (16.0f));
    g.setColour (juce::Colour (0xebf0d296));
    // The value is right-aligned in the space that follows the label's 38 px.
    g.drawText (value, lx + 38, ly - 3, juce::roundToInt (row.getWidth()) - 50, 18, juce::Justification::right, true);

    g.setFont (makeRegularFont (8.5f));
    g.setColour (juce::Colour (0x4cd0aa75));
    g.drawText ("< >", juce::roundToInt (row.getRight()) - 20, ly, 16, 10, juce::Justification::centred, true);
}

void EqCurve::drawTypeButton (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, bool selected) const
{
    g.setColour (selected ? juce::Colour (0x40d0aa75) : juce::Colour (0x59000000));
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (selected ? juce::Colour (0x99d0aa75) : juce::Colour (0x47d0aa75));
    g.drawRoundedRectangle (area, 3.0f, 1.0f);
    g.setFont (makeBoldFont (10.0f));
    g.setColour (selected ? kBrightGold : juce::Colour (0x85d0aa75));
    g.drawText (text, area.toNearestInt(), juce::Justification::centred, true);
}

//==============================================================================
int EqCurve::hitTestNode (juce::Point<float> p) const
{
    // Enabled nodes are tried before disabled ones, so where they overlap within the hit radius
    // the enabled one wins; within a pass the lower band wins.
    for (const auto enabledPass : { true, false })
        for (int i = 0; i < kNumBands; ++i)
            if (isBandEnabled (i) == enabledPass && nodePosition (i).getDistanceFrom (p) <= kNodeHitRadius)
                return i;
    return -1;
}

void EqCurve::endGestures()
{
    // A row gesture is closed only when a value drag really began; a node drag closes both of its
    // gestures.
    if (valueDragActive && valueDragBand >= 0)
        if (auto* p = rowParameter (valueDragRow, valueDragBand))
            p->endChangeGesture();
    valueDragActive = false;
    valueDragRow = valueDragBand = -1;

    if (dragBand >= 0)
    {
        parameter (kBandIds[(size_t) dragBand].frequency)->endChangeGesture();
        parameter (kBandIds[(size_t) dragBand].gain)->endChangeGesture();
    }
    dragBand = -1;
}

void EqCurve::mouseDown (const juce::MouseEvent& e)
{
    endGestures(); // a press that arrives before the last release closes what that one opened
    const auto p = e.position;

    // The panel is tested first, so a press on it never reaches a node lying under it, and the
    // return keeps the selection.
    if (selectedBand >= 0 && inside (panelBounds, p))
    {
        const auto s = selectedBand;
        if (inside (enableButtonBounds, p))
        {
            // Toggles the band across the same middle threshold isBandEnabled reads.
            oneGestureEdit (*parameter (kBandIds[(size_t) s].enabled), isBandEnabled (s) ? 0.0f : 1.0f);
            repaint();
        }
        else if ((s == 0 || s == 3) && (inside (typeButtonBounds[0], p) || inside (typeButtonBounds[1], p)))
        {
            if (auto* type = parameter (kBandIds[(size_t) s].type))
                oneGestureEdit (*type, inside (typeButtonBounds[1], p) ? 1.0f : 0.0f);
            repaint();
        }
        else
        {
            const auto row = inside (freqRowBounds, p) ? 0 : inside (gainRowBounds, p) ? 1 : inside (qRowBounds, p) ? 2 : -1;
            valueDragRow = row;
            // A press on the panel outside every row starts nothing, since endGestures has already
            // cleared the drag flag.
            if (row >= 0)
            {
                auto* rowParam = rowParameter (row, s);
                dragStartX = p.x;
                valueDragActive = true;
                valueDragBand = s;
                // The drag is measured from this normalised value and the press's x.
                dragStartValue = rowParam->getValue();
                rowParam->beginChangeGesture();
            }
        }
        return;
    }

    const auto i = hitTestNode (p);
    if (i >= 0)
    {
        // Selects the node and opens frequency and gain gestures that last until endGestures.
        selectedBand = dragBand = i;
        parameter (kBandIds[(size_t) i].frequency)->beginChangeGesture();
        parameter (kBandIds[(size_t) i].gain)->beginChangeGesture();
    }
    else
    {
        // A miss clears the selection before the editor's callback runs.
        selectedBand = -1;
        if (onEmptyAreaClick)
            onEmptyAreaClick();
    }
    repaint();
}

void EqCurve::mouseDrag (const juce::MouseEvent& e)
{
    if (valueDragActive && valueDragBand >= 0)
    {
        const auto dx = e.position.x - dragStartX;
        // Horizontal pixels map to normalised value: 300 px for the whole frequency range, 200 px
        // for gain or Q. For example, 60 px to the right on the gain row adds 0.3, clamped to
        // 0..1.
        const auto value = juce::jlimit (0.0f, 1.0f, dragStartValue + dx / (valueDragRow == 0 ? 300.0f : 200.0f));
        rowParameter (valueDragRow, valueDragBand)->setValueNotifyingHost (value);
        repaint();
    }
    else if (dragBand >= 0)
    {
        // The node's centre follows the pointer.
        const auto w = (float) getWidth(), h = (float) getHeight();
        auto* frequency = parameter (kBandIds[(size_t) dragBand].frequency);
        auto* gain = parameter (kBandIds[(size_t) dragBand].gain);
        const auto& fr = frequency->getNormalisableRange();
        const auto& gr = gain->getNormalisableRange();
        // The pointer is turned into Hz and dB, clamped to each parameter's range, snapped to a
        // legal value and normalised, so the node stops at the range's edge.
        const auto f = fr.snapToLegalValue (juce::jlimit (fr.start, fr.end, axis::xToFrequency (e.position.x, w)));
        const auto db = gr.snapToLegalValue (juce::jlimit (gr.start, gr.end, axis::yToGain (e.position.y, h)));
        frequency->setValueNotifyingHost (fr.convertTo0to1 (f));
        gain->setValueNotifyingHost (gr.convertTo0to1 (db));
        repaint();
    }
}

void EqCurve::mouseUp (const juce::MouseEvent&)
{
    const auto wasValueDrag = valueDragActive && valueDragBand >= 0;
    endGestures(); // the selection stays
    // Repaints after a row drag so the row's highlight goes; node drags already repaint on every
    // move.
    if (wasValueDrag)
        repaint();
}

void EqCurve::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto i = hitTestNode (e.position);
    if (i < 0)
        return;
    auto* enable = parameter (kBandIds[(size_t) i].enabled);
    // Same middle threshold as isBandEnabled, and the band is selected as well.
    oneGestureEdit (*enable, enable->getValue() > 0.5f ? 0.0f : 1.0f);
    selectedBand = i;
    repaint();
}

void EqCurve::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (selectedBand < 0)
    {
        // With no band selected, the wheel goes to the base class's handling.
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    auto* q = parameter (kBandIds[(size_t) selectedBand].q);
    const auto& range = q->getNormalisableRange();
    // Q moves in its own units, 0.5 per unit of deltaY from its current value: a deltaY of 0.2
    // raises it by 0.1 before clamping and snapping.
    const auto value = range.snapToLegalValue (juce::jlimit (range.start, range.end, getBandQ (selectedBand) + wheel.deltaY * 0.5f));
    oneGestureEdit (*q, range.convertTo0to1 (value));
    repaint();
}
