/*
 * Paints the shared plate of the bottom panel's latching buttons and supplies their label colour
 * and accessibility handler. paint stacks a state-coloured fill, a faint white line, the outline,
 * a second highlight line and, only while on, a gold wash inset by 2 px. The handler keeps no
 * state of its own: it asks the supplied callbacks for the state and for the toggle action.
 */
#include "ui/ToggleFace.h"

#include "ui/Palette.h"

namespace toggle_face
{
namespace
{
constexpr float kCorner = 5.3f;
} // namespace

void paint (juce::Graphics& g, juce::Rectangle<float> bounds, bool on)
{
    const auto w = bounds.getWidth(), h = bounds.getHeight();

    g.setColour (on ? palette::controlFaceOn : palette::controlFaceOff);
    g.fillRoundedRectangle (bounds, kCorner);

    g.setColour (palette::withAlpha255 (juce::Colours::white, 51));
    // Inset 4 px from each side and 1.5 px below the top edge.
    g.drawLine (bounds.getX() + 4.0f, bounds.getY() + 1.5f, bounds.getX() + w - 4.0f, bounds.getY() + 1.5f, 1.0f);

    g.setColour (palette::outline);
    g.drawRoundedRectangle (bounds, kCorner, 1.0f);

    g.setColour (palette::topHighlight);
    g.drawLine (bounds.getX() + 5.0f, bounds.getY() + 0.5f, bounds.getX() + w - 5.0f, bounds.getY() + 0.5f, 1.0f);

    if (on)
    {
        g.setColour (palette::withAlpha255 (palette::goldAccent, 31));
        // jmax keeps the wash's size at zero rather than negative for plates less than 4 px wide
        // or tall.
        g.fillRoundedRectangle (bounds.getX() + 2.0f, bounds.getY() + 2.0f, juce::jmax (0.0f, w - 4.0f), juce::jmax (0.0f, h - 4.0f), 4.0f);
    }
}

juce::Colour labelColour (bool on) { return on ? palette::warmLabelOn : palette::withAlpha255 (palette::warmLabelOff, 217); }

std::unique_ptr<juce::AccessibilityHandler> makeAccessibilityHandler (juce::Component& button, std::function<bool()> isOn,
                                                                      std::function<void()> toggle)
{
    struct Handler : juce::AccessibilityHandler
    {
        Handler (juce::Component& b, std::function<bool()> on, std::function<void()> flip)
            : juce::AccessibilityHandler (b, juce::AccessibilityRole::toggleButton,
                                          juce::AccessibilityActions().addAction (juce::AccessibilityActionType::toggle, std::move (flip))),
              isOn (std::move (on))
        {
        }

        juce::AccessibleState getCurrentState() const override
        {
            // isOn is called on every state query, so the checked flag follows the button without
            // the handler being told of any change.
            auto state = juce::AccessibilityHandler::getCurrentState().withCheckable();
            return isOn() ? state.withChecked() : state;
        }

        std::function<bool()> isOn;
    };
    return std::make_unique<Handler> (button, std::move (isOn), std::move (toggle));
}
} // namespace toggle_face
