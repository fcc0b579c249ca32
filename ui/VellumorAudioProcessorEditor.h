#pragma once

#include "plugin/VellumorAudioProcessor.h"
#include "ui/BottomPanelBg.h"
#include "ui/EditorBackground.h"
#include "ui/HeaderComponent.h"
#include "ui/LearnButtonComponent.h"
#include "ui/LookAndFeel_ZD9.h"
#include "ui/NoiseMonitorButton.h"
#include "ui/ParameterSwitchButton.h"
#include "ui/ReductionKnob.h"
#include "ui/display/AnalyzerScaleComponent.h"
#include "ui/display/EQCurveComponent.h"
#include "ui/display/EditorDisplayData.h"
#include "ui/display/PostSpectrumComponent.h"
#include "feedback/FeedbackClientRegistry.h"
#include "ui/feedback/ZD9FeedbackDialog.h"

#include <functional>
#include <memory>

// The plug-in window, 945 x 462: the spectrum display with the EQ curve over it, the title strip,
// and the bottom panel with the learn and DELTA buttons and the NOISE and RESONANCE knobs. A 33 ms
// timer copies the processor's display data and learn state and repaints what changes. At most
// one dialog lies over the whole window.
class VellumorAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     private juce::Timer
{
public:
    static constexpr int kWidth = 945;
    static constexpr int kHeight = 462;
    static constexpr int kTickMs = 33;

    explicit VellumorAudioProcessorEditor (VellumorAudioProcessor& processor);
    ~VellumorAudioProcessorEditor() override;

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
    void sendFeedback (ZD9FeedbackDialog& dialog, const juce::String& category, const juce::String& message);
    void setLearnParameter (float value);

    VellumorAudioProcessor& processor;
    LookAndFeel_ZD9 lookAndFeel;
    EditorBackground background;
    EditorDisplayData displayData;
    PostSpectrumComponent spectrum;
    AnalyzerScaleComponent frequencyScale;
    EQCurveComponent eqCurve;
    LearnButtonComponent learnButton;
    ReductionKnob noiseKnob;
    ReductionKnob resonanceKnob;
    NoiseMonitorButton monitorButton;
    ParameterSwitchButton fullBandButton, trackButton;
    BottomPanelBg bottomPanel;
    HeaderComponent header;
    bool lastLearningActive = false;
    bool controlsDimmed = false;
    PanelClickListener panelClickListener;
    SpectralEngine::DisplayData publishedCopy; // what the engine published, copied under its try-lock
    juce::SharedResourcePointer<FeedbackClientRegistry> feedbackClients;
    std::unique_ptr<juce::Component> overlay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VellumorAudioProcessorEditor)
};
