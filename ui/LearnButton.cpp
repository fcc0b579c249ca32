/*
 * Paints the LEARN button from the shared display data and sends presses to onClick or onMenu.
 * Each paint reads the clock once and first runs updateState, which starts the flash and the
 * settle ramp when a pass ends with a valid profile or when showArrival has flagged a loaded one,
 * and which decays the flash. paint then lays down the face, the progress sweep with its streaks,
 * the flash, the settled highlight, the corner marks and the label, and finally the menu arrow,
 * drawn only while onMenu is set. The animation moves only when paint runs, and the only repaint
 * this file asks for is in showArrival.
 */
#include "ui/LearnButton.h"

#include "ui/AnimationClock.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <cmath>

namespace
{
constexpr float kCorner = 5.3f;
constexpr float kFlashMs = 350.0f;
constexpr float kSettleMs = 600.0f;
constexpr float kLetterSpacing = 4.2f;
constexpr int kMenuArrowWidth = 17, kMenuArrowHeight = 13; // right of and below the label's letters

// An RGB colour from channels computed in float: truncated and limited to 0..255, as designed.
juce::Colour rgb (float r, float g, float b, float alpha)
{
    const auto channel = [] (float v) { return (juce::uint8) juce::jlimit (0, 255, (int) v); };
    return juce::Colour (channel (r), channel (g), channel (b)).withAlpha (alpha);
}
} // namespace

LearnButton::LearnButton (const EditorDisplayData* displayData) : display (displayData)
{
    setTitle ("Learn noise profile");
    setDescription ("Starts an eight-second pass that learns the noise from what plays now.");
}

juce::Rectangle<int> LearnButton::getMenuArrowArea() const noexcept
{
    // With a 120 x 40 button this is x 103..120, y 27..40, so a click at (110, 30) opens the menu.
    return { getWidth() - kMenuArrowWidth, getHeight() - kMenuArrowHeight, kMenuArrowWidth, kMenuArrowHeight };
}

void LearnButton::showArrival()
{
    // updateState consumes the flag at a later paint, but only once the profile is valid and no
    // pass runs; until then the flag waits.
    arrivalPending = true;
    repaint();
}

void LearnButton::mouseDown (const juce::MouseEvent& e)
{
    // A popup-menu click anywhere, or any click in the arrow corner, goes to the menu only while
    // onMenu is set; without it, the whole face learns.
    if (onMenu && (e.mods.isPopupMenu() || getMenuArrowArea().contains (e.getPosition())))
    {
        onMenu();
        return;
    }
    if (onClick)
        onClick();
}

std::unique_ptr<juce::AccessibilityHandler> LearnButton::createAccessibilityHandler()
{
    // The text value is computed each time it is asked for, so it always matches the display data:
    // learnProgress 0.437 while learning reads "learning, 44%".
    struct State : juce::AccessibilityTextValueInterface
    {
        explicit State (const LearnButton& b) : button (b) {}
        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override
        {
            const auto* d = button.display;
            if (d == nullptr)
                return {};
            if (d->learningActive)
                return "learning, " + juce::String (juce::roundToInt (d->learnProgress * 100.0f)) + "%";
            return d->profileValid ? "noise profile learnt" : "no noise profile";
        }
        void setValueAsString (const juce::String&) override {}
        const LearnButton& button;
    };

    // The press and showMenu actions mirror the two routes in mouseDown, and each does nothing
    // while its callback is unset.
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::button,
        juce::AccessibilityActions()
            .addAction (juce::AccessibilityActionType::press, [this] { if (onClick) onClick(); })
            .addAction (juce::AccessibilityActionType::showMenu, [this] { if (onMenu) onMenu(); }),
        juce::AccessibilityHandler::Interfaces { std::make_unique<State> (*this) });
}

void LearnButton::updateState (juce::uint32 now)
{
    const auto learning = display != nullptr && display->learningActive;
    const auto valid = display != nullptr && display->profileValid;

    // A pass has just finished with a profile, or one was loaded: flash, then settle.
    if ((lastLearning && ! learning && valid) || (arrivalPending && valid && ! learning))
    {
        // Both triggers restart the flash at full and the settle ramp from now. A pass that ends
        // without a valid profile starts neither, and leaves a pending arrival pending.
        arrivalPending = false;
        flashStart = now;
        flash = 1.0f;
        doneStart = now;
        doneRampOn = true;
    }
    // This is stored after the check so that the next paint can see the falling edge. A new pass
    // cancels the ramp, so m stays 0 while learning.
    lastLearning = learning;
    if (learning)
        doneRampOn = false;

    if (flash > 0.0f)
    {
        // left falls linearly from 1 to 0 over kFlashMs, and squaring it makes the fade drop
        // faster: 175 ms in, left is 0.5 and flash is 0.25. Once flash reaches 0, this step stops
        // running.
        const auto left = juce::jlimit (0.0f, 1.0f, 1.0f - (float) (now - flashStart) / kFlashMs);
        flash = left * left;
    }
}

void LearnButton::paint (juce::Graphics& g)
{
    // A single reading drives the state update, the streaks and the label wave, so they all move
    // together.
    const auto now = AnimationClock::now();
    updateState (now);

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto cx = w / 2.0f;
    const auto learning = display != nullptr && display->learningActive;
    const auto valid = display != nullptr && display->profileValid;
    const auto settled = valid && ! learning;
    // A finished or loaded profile shows the full sweep, whatever value learnProgress was left at.
    auto progress = display != nullptr ? display->learnProgress : 0.0f;
    if (settled)
        progress = 1.0f;

    float m = 0.0f;
    if (! learning)
        m = (doneRampOn && doneStart != 0) ? juce::jlimit (0.0f, 1.0f, (float) (now - doneStart) / kSettleMs) : (valid ? 1.0f : 0.0f);
    lastDoneLevel = m;

    const juce::Rectangle<float> bounds (0.0f, 0.0f, w, h);

    g.setColour (palette::controlFaceOff);
    g.fillRoundedRectangle (bounds, kCorner);

    // The top shade fades out by half the height, and the bottom shade fades from the bottom edge
    // up to 60% of the height.
    g.setGradientFill (juce::ColourGradient (palette::withAlpha255 (juce::Colours::black, 166), cx, 0.0f,
                                             juce::Colours::transparentBlack, cx, h / 2.0f, false));
    g.fillRoundedRectangle (bounds, kCorner);
    g.setGradientFill (juce::ColourGradient (palette::withAlpha255 (juce::Colours::black, 115), cx, h,
                                             juce::Colours::transparentBlack, cx, 0.6f * h, false));
    g.fillRoundedRectangle (bounds, kCorner);

    g.setColour (palette::withAlpha255 (palette::controlFaceOff, 178));
    // The inner panel is inset 4.2 px on each side, and jmax keeps its size from going negative on
    // a button narrower than 8.4 px.
    g.fillRoundedRectangle (4.2f, 4.2f, juce::jmax (0.0f, w - 8.4f), juce::jmax (0.0f, h - 8.4f), 3.2f);

    g.setColour (palette::outline);
    g.drawRoundedRectangle (bounds, kCorner, 1.0f);

    g.setColour (palette::topHighlight);
    g.drawLine (5.0f, 0.5f, w - 5.0f, 0.5f, 1.0f);
    g.setColour (palette::withAlpha255 (juce::Colours::white, 31));
    g.drawLine (6.0f, 1.5f, w - 6.0f, 1.5f, 1.0f);

    // With no profile and no pass, nothing is swept.
    if ((learning || valid) && progress > 0.0f)
        paintSweep (g, progress, m, settled, (float) now * 0.001f);

    // Flash levels below 0.005 are skipped, which cuts the invisible tail of the squared fade.
    if (flash > 0.005f)
    {
        g.setGradientFill (juce::ColourGradient (rgb (220, 250, 255, 0.9f * flash), 0.0f, h / 2.0f,
                                                 rgb (160, 230, 255, 0.45f * flash), cx, h / 2.0f, false));
        g.fillRoundedRectangle (bounds, kCorner);
    }

    if (settled)
    {
        g.setGradientFill (juce::ColourGradient (palette::withAlpha255 (juce::Colours::white, 102), cx, 2.0f,
                                                 juce::Colours::white.withAlpha (0.0f), cx, juce::jmin (22.0f, 0.4f * h), false));
        g.fillRoundedRectangle (bounds, kCorner);
        g.setGradientFill (juce::ColourGradient (palette::withAlpha255 (juce::Colours::white, 38), cx, h - 2.0f,
                                                 juce::Colours::white.withAlpha (0.0f), cx, juce::jmax (h - 17.0f, 0.6f * h), false));
        g.fillRoundedRectangle (bounds, kCorner);
    }

    // Corner marks.
    g.setColour (palette::withAlpha255 (palette::goldAccent, 128));
    g.drawLine (4.2f, 4.2f, 13.7f, 4.2f, 1.0f);
    g.drawLine (4.2f, 4.2f, 4.2f, 13.7f, 1.0f);
    g.drawLine (w - 13.7f, h - 4.2f, w - 4.2f, h - 4.2f, 1.0f);
    g.drawLine (w - 4.2f, h - 13.7f, w - 4.2f, h - 4.2f, 1.0f);

    // The label and the arrow are drawn after every fill, so no fill covers them.
    paintLabel (g, learning, now);
    if (onMenu)
        paintMenuArrow (g);
}

void LearnButton::paintMenuArrow (juce::Graphics& g) const
{
    // A small downward triangle inside the lower right corner mark, in the marks' gold.
    const auto w = (float) getWidth(), h = (float) getHeight();
    juce::Path arrow;
    // The triangle is 6 px wide and 3.2 px tall, and lies inside the area getMenuArrowArea
    // returns, so it marks exactly where a click opens the menu.
    arrow.addTriangle (w - 12.5f, h - 10.0f, w - 6.5f, h - 10.0f, w - 9.5f, h - 6.8f);
    g.setColour (palette::withAlpha255 (palette::goldAccent, 217));
    g.fillPath (arrow);
}

void LearnButton::paintSweep (juce::Graphics& g, float progress, float m, bool settled, float seconds) const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // The floor of 0.01 keeps the stops off the gradient's ends. p = sqrt(o) brightens early
    // progress: at o = 0.25 the front's alpha is 0.5. q reaches 1 at 10% progress, so the trailing
    // colours fade in over the first tenth.
    const auto o = juce::jlimit (0.01f, 1.0f, progress);
    const auto p = std::sqrt (o);
    const auto q = juce::jlimit (0.0f, 1.0f, 10.0f * o);
    const juce::Rectangle<float> bounds (0.0f, 0.0f, w, h);

    // The bright front sits at the progress position and turns from blue to cyan-green as m rises.
    juce::ColourGradient sweep (rgb (30.0f - 10.0f * m, 80.0f + 60.0f * m, 220.0f, 0.65f * q), 0.0f, h / 2.0f,
                                juce::Colours::transparentBlack, w, h / 2.0f, false);
    // Progress 0.5 puts these stops at 0.35 and 0.5 of the width. Past the front, the fill fades
    // to transparent at the right edge.
    sweep.addColour (juce::jlimit (0.01, 0.99, 0.7 * o), rgb (40.0f - 10.0f * m, 100.0f + 70.0f * m, 245.0f, 0.8f * q));
    sweep.addColour (juce::jlimit (0.01, 0.99, (double) o), rgb (50.0f - 10.0f * m, 120.0f + 80.0f * m, 255.0f, p));
    g.setGradientFill (sweep);
    g.fillRoundedRectangle (bounds, kCorner);

    for (size_t i = 0; i < streaks.size(); ++i)
    {
        const auto& s = streaks[i];
        // Each streak wraps across the width at its own rate: a speed of 0.07 crosses once in
        // about 14.3 s, and the phases keep the streaks apart.
        const auto x = std::fmod (seconds * s.speed + s.phase, 1.0f) * w;
        const auto y = h / 2.0f + s.offset;
        // Streaks far from the centre line are fainter: offset -14.8 gives 0.075 x 0.2p, while
        // offset 0 gives 0.2p.
        const auto a = (1.0f - std::abs (s.offset) * 0.0625f) * 0.2f * p;
        if (a <= 0.0f)
            continue;
        const auto halfHeight = i % 2 == 0 ? 3.0f : 5.0f;
        g.setGradientFill (juce::ColourGradient (rgb (48.0f, 140.0f + 40.0f * m, 255.0f, a / 2.0f), x, y,
                                                 juce::Colours::transparentBlack, x + 0.3f * w, y, false));
        g.fillEllipse (x - 0.15f * w, y - halfHeight, 0.3f * w, 2.0f * halfHeight);
    }

    if (settled)
    {
        // Once settled, the sweep is dimmed so the white settle highlights painted after it stand
        // out.
        g.setColour (palette::withAlpha255 (juce::Colours::black, 107));
        g.fillRoundedRectangle (bounds, kCorner);
    }
}

void LearnButton::paintLabel (juce::Graphics& g, bool learning, juce::uint32 now) const
{
    static const juce::String text ("LEARN");
    const auto font = makeBoldFont (14.0f);
    const auto h = (float) getHeight();

    // The four gaps add 16.8 px to the letter widths. The letters are placed one by one because
    // the spacing does not come from the font, and the total centres the spaced word.
    float total = (float) (text.length() - 1) * kLetterSpacing;
    for (int j = 0; j < text.length(); ++j)
        total += font.getStringWidthFloat (juce::String::charToString (text[j]));

    g.setFont (font);
    auto x = (float) getWidth() / 2.0f - total / 2.0f;
    for (int j = 0; j < text.length(); ++j)
    {
        const auto letter = juce::String::charToString (text[j]);
        const auto letterWidth = font.getStringWidthFloat (letter);
        float dy = 0.0f;

        if (learning)
        {
            // Neighbouring letters are 0.8 rad apart in phase, and the wave advances 0.003 rad per
            // ms, one cycle in about 2.1 s. Alpha swings between 0.4 and 1.0, and each letter bobs
            // by up to 2.5 px.
            const auto wave = std::sin (0.8f * (float) j + 0.003f * (float) now);
            g.setColour (rgb (240, 210, 150, (wave * 0.5f + 0.5f) * 0.6f + 0.4f));
            dy = 2.5f * wave;
        }
        else
        {
            g.setColour (palette::withAlpha255 (palette::goldAccent, 217));
        }

        // The extra pixel of width keeps rounding from clipping a letter.
        g.drawText (letter, juce::roundToInt (x), juce::roundToInt (h / 2.0f - 8.4f + dy), juce::roundToInt (letterWidth) + 1, 17,
                    juce::Justification::left, false);
        x += letterWidth + kLetterSpacing;
    }
}
