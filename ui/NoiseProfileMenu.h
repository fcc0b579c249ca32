#pragma once

#include "plugin/PluginProcessor.h"
#include "ui/feedback/DialogLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The LEARN button's menu: "Save Noise Profile..." and "Load Noise Profile...", each through JUCE's
// asynchronous file chooser. Saving is greyed out, with the reason beside it, while nothing has
// been learnt. The menu opens inside the editor (not as a window of its own), so hosts that embed
// the editor show it in place.
class NoiseProfileMenu
{
public:
    static constexpr int kSaveItem = 1, kLoadItem = 2;
    static constexpr const char* kNothingToSave = "learn a profile first";

    explicit NoiseProfileMenu (PluginProcessor& processor);
    ~NoiseProfileMenu();

    // The menu as it stands now.
    juce::PopupMenu build();

    // Opens it under `target` inside `parent` (the editor).
    void show (juce::Component& target, juce::Component& parent);

    // Runs a chosen item: a file chooser, then saveTo or loadFrom with the file picked.
    void choose (int itemId);

    // What the file choosers end in; the tests call them directly. A problem goes to onProblem.
    bool saveTo (juce::File file);
    bool loadFrom (const juce::File& file);

    std::function<void (const juce::String& title, const juce::String& message)> onProblem;
    std::function<void()> onLoaded; // a profile was loaded: the engines take it at their next block

private:
    PluginProcessor& processor;
    DialogLookAndFeel menuLookAndFeel;
    std::unique_ptr<juce::FileChooser> chooser;

    // One folder for the whole session, so the second profile is found where the first was kept.
    static juce::File& lastFolder();

    JUCE_DECLARE_NON_COPYABLE (NoiseProfileMenu)
};
