#pragma once

#include "ui/display/EditorDisplayData.h"
#include "ui/display/EqResponse.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The steps of the editor's spectrum feed that work on copied data: the EQ and output-gain
// overlay on the output spectrum, and the smoothing of both spectra into what is drawn.
namespace spectrum_feed
{
struct OverlaySettings
{
    struct Band
    {
        bool enabled = false;
        eq_response::Shape shape = eq_response::Shape::peak;
        float frequency = 20.0f, gainDb = 0.0f, q = 0.1f;
    };

    float outputGainDb = 0.0f;
    std::array<Band, 4> bands;
};

// The parameters' current raw values; a parameter that is missing reads as 0 (frequency 20 Hz, Q 0.1).
OverlaySettings readOverlaySettings (juce::AudioProcessorValueTreeState& tree);

// Adds the response of the enabled bands and the output gain, as designed at `sampleRate`, to the
// output levels (one unit is 90 dB); bin 0 is left alone.
void addOverlay (EditorDisplayData::Spectrum& levels, const OverlaySettings& settings, float sampleRate);

// Smooths the raw spectra into the drawn ones in the power domain: 45 % of the way per tick
// up, 8 % down. The output never shows above the input.
void smooth (EditorDisplayData& data);
} // namespace spectrum_feed
