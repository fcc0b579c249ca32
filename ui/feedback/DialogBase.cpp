#include "ui/feedback/DialogBase.h"

DialogBase::DialogBase()
{
    setWantsKeyboardFocus (true);
    setLookAndFeel (&dialogLookAndFeel); // children added later inherit it
}

DialogBase::~DialogBase()
{
    setLookAndFeel (nullptr); // before the look-and-feel goes, so nothing is left pointing at it
}

void DialogBase::paintFrame (juce::Graphics& g, juce::Rectangle<int> box) const
{
    g.fillAll (juce::Colour (0xcc000000)); // the editor shows through, darkened
    g.setColour (juce::Colour (0xff191a1e));
    g.fillRoundedRectangle (box.toFloat(), 12.0f);
    g.setColour (juce::Colour (0xff3a3d43));
    g.drawRoundedRectangle (box.toFloat(), 12.0f, 1.0f);
}
