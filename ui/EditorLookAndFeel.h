#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's look-and-feel. Every component paints itself with explicit colours, so this only
// carries the window background colour that the editor sets on it.
class EditorLookAndFeel : public juce::LookAndFeel_V4
{
};
