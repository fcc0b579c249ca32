#pragma once

#include "ui/feedback/DialogBase.h"

#include <functional>

// Lets the user send a short message to the maker: over the darkened editor, a centred box with a
// category, a message of at most 4000 characters, a privacy note and three buttons. The dialog
// only collects the input and shows progress; `onSend` hands it on (the editor starts a feedback
// client) and `onClose` asks for the dialog to be removed.
class FeedbackDialog : public DialogBase
{
public:
    static constexpr int kMaxMessageLength = 4000;
    static constexpr const char* kHomepageUrl = "https://orvel.audio";

    FeedbackDialog();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;

    // The box inside the dialog's bounds (470 x 370 at the editor's size, centred).
    juce::Rectangle<int> getBoxBounds() const noexcept;
    juce::Rectangle<int> getNoteBounds() const noexcept { return noteBounds; }

    // "feature", "bug" or "other" for the selected item.
    juce::String getSelectedCategory() const;

    // Send is enabled exactly when nothing is being sent and the text is not blank.
    void updateSendEnabled();

    std::function<void (juce::String category, juce::String message)> onSend;
    std::function<void()> onClose;

    // Shown and changed by the editor when a request finishes.
    juce::Label categoryLabel, statusLabel;
    juce::ComboBox categoryBox;
    juce::TextEditor messageEditor;
    juce::TextButton homepageButton, sendButton, closeButton;
    bool sending = false;

private:
    void send();

    juce::Rectangle<int> noteBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackDialog)
};
