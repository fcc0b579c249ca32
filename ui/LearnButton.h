#pragma once

#include "ui/display/EditorDisplayData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// Starts a noise-learning pass and shows its state: a blue progress sweep with moving streaks and a
// rippling label while the engine learns, a short white flash when a profile arrives, then a
// settled cyan-green look. Its look follows the learn state the editor copies on every tick.
//
// It also opens a small menu (saving and loading a noise profile): on a right-click anywhere, as a
// context menu opens, and on a click on the arrow in its lower right corner, which is there to show
// that the menu exists. Any other press learns, as before.
class LearnButton : public juce::Component
{
public:
    explicit LearnButton (const EditorDisplayData* displayData);

    std::function<void()> onClick;
    std::function<void()> onMenu;

    // The corner that opens the menu, in the button's own coordinates.
    juce::Rectangle<int> getMenuArrowArea() const noexcept;

    // A profile arrived by other means than a learn pass (loaded from a file): flash as a pass does.
    void showArrival();

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    // What the last paint showed (for tests): the flash level and the settle level m (0..1).
    float getFlashLevel() const noexcept { return flash; }
    float getDoneLevel() const noexcept { return lastDoneLevel; }

private:
    struct Streak
    {
        float offset, speed, phase;
    };

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void updateState (juce::uint32 now);
    void paintSweep (juce::Graphics& g, float progress, float doneLevel, bool settled, float seconds) const;
    void paintLabel (juce::Graphics& g, bool learning, juce::uint32 now) const;
    void paintMenuArrow (juce::Graphics& g) const;

    const EditorDisplayData* display;
    bool lastLearning = false;
    float flash = 0.0f;
    juce::uint32 flashStart = 0;
    juce::uint32 doneStart = 0;
    bool doneRampOn = false;
    std::array<Streak, 8> streaks { { { -14.8f, 0.07f, 0.0f }, { -11.1f, 0.09f, 0.125f }, { -7.4f, 0.11f, 0.25f },
                                      { -3.7f, 0.07f, 0.375f }, { 0.0f, 0.09f, 0.5f }, { 3.7f, 0.11f, 0.625f },
                                      { 7.4f, 0.07f, 0.75f }, { 11.1f, 0.09f, 0.875f } } };
    float lastDoneLevel = 0.0f;
    bool arrivalPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LearnButton)
};
