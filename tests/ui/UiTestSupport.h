#pragma once

#include "support/Pictures.h"
#include "ui/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace ui_test
{
// The n-th child of `parent` that is a T, in stacking order (bottom first).
template <typename T>
T* child (juce::Component& parent, int n = 0)
{
    for (auto* c : parent.getChildren())
        if (auto* t = dynamic_cast<T*> (c))
            if (n-- == 0)
                return t;
    return nullptr;
}

// Renders a component on its own into an image (no window needed).
inline juce::Image render (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

// Renders a component over an opaque ground, as it appears in the window.
inline juce::Image renderOver (juce::Component& c, juce::Colour ground = juce::Colour (0xff141a24))
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (ground);
    c.paintEntireComponent (g, true);
    return image;
}

// Channel-wise distance between two colours, ignoring alpha.
inline int distance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

// Puts a component into a window of its own (a display is needed) and feeds it mouse events
// through the window, so they take the real path: hit tests, the component under the mouse,
// mouse listeners.
class OnScreen
{
public:
    explicit OnScreen (juce::Component& c) : component (c)
    {
        component.addToDesktop (0);
        component.setVisible (true);
    }

    ~OnScreen() { component.removeFromDesktop(); }

    void move (juce::Point<float> p) { send (p, {}); }
    void down (juce::Point<float> p) { send (p, juce::ModifierKeys::leftButtonModifier); }
    void drag (juce::Point<float> p) { send (p, juce::ModifierKeys::leftButtonModifier); }
    void up (juce::Point<float> p) { send (p, {}); }
    void click (juce::Point<float> p)
    {
        move (p);
        down (p);
        up (p);
        time += 1000; // far enough apart never to count as a double click
    }

private:
    void send (juce::Point<float> p, int buttons)
    {
        time += 10;
        if (auto* peer = component.getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, juce::ModifierKeys (buttons),
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    juce::Component& component;
    juce::int64 time = juce::Time::currentTimeMillis();
};

// Counts a parameter's host change gestures and value changes.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }

    juce::AudioProcessorParameter& parameter;
    int begun = 0, ended = 0, changes = 0;
};
} // namespace ui_test
