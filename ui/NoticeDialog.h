#pragma once

#include "ui/feedback/DialogBase.h"

#include <functional>

// A short notice over the darkened editor: a title, a few lines and an OK button (a save or a load
// of a noise profile that went wrong says why here). A click outside the box closes it too.
class NoticeDialog : public DialogBase
{
public:
    NoticeDialog (const juce::String& title, const juce::String& message);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;

    juce::Rectangle<int> getBoxBounds() const noexcept;
    const juce::String& getMessage() const noexcept { return message; }

    std::function<void()> onClose;
    juce::TextButton okButton;

private:
    juce::String title, message;
    juce::Rectangle<int> messageBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoticeDialog)
};
