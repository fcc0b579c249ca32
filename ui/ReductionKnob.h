#pragma once

#include "ui/LayerCache.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The large round control of the bottom panel: the amount of one section as a percentage in a
// glass disc, a 270-degree ring of dots lit up to the amount, a glow that grows with the amount
// while the section is on, and a switch strip with the section's name. A vertical drag sets the
// amount (180 pixels for the whole range); a press on the strip switches the section.
class ReductionKnob : public juce::Component
{
public:
    // index 0 draws in the noise section's blue, any other in the resonance section's violet.
    ReductionKnob (juce::AudioProcessorValueTreeState& tree, const juce::String& amountId, const juce::String& switchId,
                   const juce::String& label, int index);
    ~ReductionKnob() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    // The strip's area as last painted (empty before the first paint).
    juce::Rectangle<float> getSwitchArea() const noexcept { return switchArea; }

    bool isSectionOn() const noexcept;
    float getAmount() const noexcept; // normalised, 0..1

    // Sets the amount as one host gesture (what assistive technology does through the value).
    void setAmountAsGesture (float normalised);

    static constexpr float kDragPixelsForFullRange = 180.0f;

    // The label's font for a strip `room` pixels wide: 13 px bold, squeezed a little across when
    // the label would not fit ("RESONANCE" needs 71 px of a 69 px strip), never cut.
    static juce::Font labelFont (const juce::String& text, float room);

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void endDrag();
    void paintDisc (juce::Graphics& g, float cx, float cy, float r, float r2) const;
    void paintGlowBase (juce::Graphics& g, float cx, float cy, float r2, float glow) const;
    void paintWisps (juce::Graphics& g, float cx, float cy, float r2, float glow, float seconds) const;
    void paintGlowCentre (juce::Graphics& g, float cx, float cy, float r2, float glow) const;
    void paintValue (juce::Graphics& g, float cx, float cy, bool on, float value) const;
    void paintDots (juce::Graphics& g, float cx, float cy, float ringRadius, bool on, float value) const;
    void paintStrip (juce::Graphics& g, bool on);

    // The vignette, the value, the dots and the strip: what lies over the glow.
    void paintCover (juce::Graphics& g, float cx, float cy, float ringRadius, float r2, bool on, float value);

    juce::AudioProcessorValueTreeState* tree;
    juce::RangedAudioParameter* amountParameter;
    juce::RangedAudioParameter* switchParameter;
    juce::String label;
    int index;
    float dragStartY = 0.0f;
    float dragStartValue = 0.0f;
    bool dragging = false;
    juce::Rectangle<float> switchArea;

    // What does not move between ticks, drawn again only when the amount or the switch changes:
    // the disc and the glow's base under the wisps, the glow's centre and the cover over them.
    LayerCache under, over;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReductionKnob)
};
