#pragma once

#include "ui/LayerCache.h"
#include "ui/display/EqResponse.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>

// The interactive EQ layer over the display: the magnitude response of the four bands as a golden
// curve, one numbered node per band and, for the selected band, a floating panel with its on/off
// button, FREQ / GAIN / Q rows and (bands 1 and 4) the filter type. Dragging a node sets frequency
// and gain, the wheel sets Q, a double click switches a band, dragging a row changes its value
// finely. Every edit goes straight to the processor's parameters as host change gestures; the
// component keeps no EQ state of its own.
class EqCurve : public juce::Component
{
public:
    static constexpr int kNumBands = 4;
    static constexpr float kCurveSampleRate = 44100.0f; // the curve is a picture, drawn at a fixed rate
    static constexpr int kCurvePoints = 201;

    explicit EqCurve (juce::AudioProcessorValueTreeState& tree);
    ~EqCurve() override;

    // A click that meets no node and no open panel (the editor dims its bottom controls with it).
    std::function<void()> onEmptyAreaClick;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    // Band i (0..3) in its parameters' own units.
    float getBandFrequency (int i) const;
    float getBandGain (int i) const;
    float getBandQ (int i) const;
    bool isBandEnabled (int i) const;
    bool isBandPeak (int i) const;
    juce::Point<float> nodePosition (int i) const;

    // The enabled bands as designed for the curve, once per paint.
    struct Designs
    {
        std::array<eq_response::Biquad<double>, kNumBands> bands {};
        int count = 0;
    };
    Designs designEnabledBands() const;

    // The response of the enabled bands in dB at `frequency` (0 with none enabled).
    static double responseDb (const Designs& designs, double frequency);
    double responseDb (double frequency) const { return responseDb (designEnabledBands(), frequency); }

    int getSelectedBand() const noexcept { return selectedBand; }
    void setSelectedBand (int band); // -1 closes the panel

    // The panel's areas as last painted (for tests and the mouse).
    juce::Rectangle<float> getPanelBounds() const noexcept { return panelBounds; }
    juce::Rectangle<float> getRowBounds (int row) const noexcept { return row == 0 ? freqRowBounds : row == 1 ? gainRowBounds : qRowBounds; }
    juce::Rectangle<float> getEnableButtonBounds() const noexcept { return enableButtonBounds; }
    juce::Rectangle<float> getTypeButtonBounds (int i) const noexcept { return typeButtonBounds[(size_t) i]; }

    // The texts the panel shows.
    static juce::String formatFrequency (float hz);
    static juce::String formatGain (float db);
    static juce::String formatQ (float q);

private:
    juce::RangedAudioParameter* parameter (const juce::String& id) const;
    juce::RangedAudioParameter* rowParameter (int row, int band) const;
    float valueInUnits (const juce::String& id) const;
    int hitTestNode (juce::Point<float> p) const;
    void endGestures();
    void layOutBandPanel (int band); // the panel's areas, for painting and for clicks
    void drawBandPanel (juce::Graphics& g, int band);
    void drawValueRow (juce::Graphics& g, juce::Rectangle<float> row, const juce::String& label, const juce::String& value, bool highlighted) const;
    void drawTypeButton (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, bool selected) const;

    juce::AudioProcessorValueTreeState& apvts;
    int selectedBand = -1, dragBand = -1;
    juce::Rectangle<float> panelBounds, freqRowBounds, gainRowBounds, qRowBounds, enableButtonBounds;
    std::array<juce::Rectangle<float>, 2> typeButtonBounds;
    LayerCache panelPicture;
    bool valueDragActive = false;
    int valueDragRow = -1, valueDragBand = -1;
    float dragStartX = 0.0f, dragStartValue = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqCurve)
};
