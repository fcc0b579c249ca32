#pragma once

#include "plugin/PluginProcessor.h"
#include "ui/BottomPanel.h"
#include "ui/EditorBackground.h"
#include "ui/EditorHeader.h"
#include "ui/LearnButton.h"
#include "ui/EditorLookAndFeel.h"
#include "ui/NoiseMonitorButton.h"
#include "ui/NoiseProfileMenu.h"
#include "ui/ParameterSwitchButton.h"
#include "ui/ReductionKnob.h"
#include "ui/display/AnalyzerScale.h"
#include "ui/display/EqCurve.h"
#include "ui/display/EditorDisplayData.h"
#include "ui/display/PostSpectrum.h"
#include "feedback/FeedbackClientRegistry.h"
#include "ui/feedback/FeedbackDialog.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The plug-in window, 945 x 462: the spectrum display with the EQ curve over it, the title strip,
// and the bottom panel with the learn and DELTA buttons and the NOISE and RESONANCE knobs. A 33 ms
// timer copies the processor's display data and learn state and repaints what changes. At most
// one dialog lies over the whole window.
class PluginEditor : public juce::AudioProcessorEditor,
                                     private juce::Timer
{
public:
    static constexpr int kWidth = 945;
    static constexpr int kHeight = 462;
    static constexpr int kTickMs = 33;

    explicit PluginEditor (PluginProcessor& processor);
    ~PluginEditor() override;

    void resized() override;

    // Sets the bottom controls to half opacity (they keep working) or back to full.
    void setControlsDimmed (bool shouldBeDimmed);
    bool areControlsDimmed() const noexcept { return controlsDimmed; }

    // Lays `dialog` over the whole window, unless one is already shown (then it is dropped).
    void showOverlay (std::unique_ptr<juce::Component> dialog);
    void closeOverlay();
    juce::Component* getOverlay() const noexcept { return overlay.get(); }

    // Where the feedback dialog sends to: the build's service unless a test points elsewhere.
    FeedbackService feedbackService = FeedbackService::fromBuildSettings();

    // Shows a finished request's outcome in the feedback dialog, when one is still open.
    void showFeedbackResult (FeedbackClient::Result result);

    // The refresh tick, public so tests and the snapshot tool can run it without waiting.
    void refresh() { timerCallback(); }

    const EditorDisplayData& getDisplayData() const noexcept { return displayData; }

    // The LEARN button's menu (saving and loading a noise profile).
    NoiseProfileMenu& getNoiseProfileMenu() noexcept { return noiseProfileMenu; }
    void showNoiseProfileMenu() { noiseProfileMenu.show (learnButton, *this); }

private:
    // Brings the bottom controls back to full opacity on any press on them.
    struct PanelClickListener : juce::MouseListener
    {
        std::function<void()> onClick;
        void mouseDown (const juce::MouseEvent&) override
        {
            if (onClick)
                onClick();
        }
    };

    void timerCallback() override;
    void updateSpectrumDisplay();
    void startLearning();
    void openFeedbackDialog();
    void showNotice (const juce::String& title, const juce::String& message);
    void sendFeedback (FeedbackDialog& dialog, const juce::String& category, const juce::String& message);
    void setLearnParameter (float value);

    PluginProcessor& processor;
    EditorLookAndFeel lookAndFeel;
    EditorBackground background;
    EditorDisplayData displayData;
    PostSpectrum spectrum;
    AnalyzerScale frequencyScale;
    EqCurve eqCurve;
    LearnButton learnButton;
    ReductionKnob noiseKnob;
    ReductionKnob resonanceKnob;
    NoiseMonitorButton monitorButton;
    ParameterSwitchButton fullBandButton, trackButton;
    BottomPanel bottomPanel;
    EditorHeader header;
    bool lastLearningActive = false;
    bool controlsDimmed = false;
    PanelClickListener panelClickListener;
    SpectralEngine::DisplayData publishedCopy; // what the engine published, copied under its try-lock
    juce::SharedResourcePointer<FeedbackClientRegistry> feedbackClients;
    NoiseProfileMenu noiseProfileMenu { processor };
    std::unique_ptr<juce::Component> overlay;
    std::optional<std::pair<juce::String, juce::String>> pendingNotice; // title, message

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
