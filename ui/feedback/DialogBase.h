#pragma once

#include "ui/feedback/DialogLookAndFeel.h"

// The base of the plug-in's dialogs. A dialog is a component laid over the whole editor (not a
// window of its own); it takes keyboard focus and gives its children the dialog look-and-feel,
// which lives exactly as long as the dialog.
class DialogBase : public juce::Component
{
public:
    DialogBase();
    ~DialogBase() override;

protected:
    // The editor darkened behind the dialog, and the dialog's box with its border.
    void paintFrame (juce::Graphics& g, juce::Rectangle<int> box) const;

private:
    DialogLookAndFeel dialogLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogBase)
};
