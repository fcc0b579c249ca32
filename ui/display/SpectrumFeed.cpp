/*
 * Reads the EQ and output-gain parameters into plain settings, adds the response they give to a
 * copied output spectrum, and smooths both spectra into what is drawn. readOverlaySettings is
 * meant to feed addOverlay. smooth works on EditorDisplayData in place and keeps per-bin power
 * state between calls, so each call advances the smoothing by one tick.
 */
#include "ui/display/SpectrumFeed.h"

#include "dsp/ParametricEq.h"
#include "plugin/ParameterIds.h"

#include <cmath>

namespace spectrum_feed
{
namespace
{
// Returns the atomic's current value, or `missing` when the tree holds no parameter with that id.
float raw (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float missing)
{
    const auto* value = tree.getRawParameterValue (id);
    return value != nullptr ? value->load() : missing;
}
} // namespace

OverlaySettings readOverlaySettings (juce::AudioProcessorValueTreeState& tree)
{
    OverlaySettings s;
    s.outputGainDb = raw (tree, zd9::paramId (zd9::pOutputGain), 0.0f);
    for (size_t n = 0; n < zd9::kEqBandParameters.size(); ++n)
    {
        const auto& ids = zd9::kEqBandParameters[n];
        auto& band = s.bands[n];
        band.enabled = raw (tree, zd9::paramId (ids.enabled), 0.0f) > 0.5f;
        // Values are clamped into the ranges the designer is given. A missing frequency reads as
        // 20 Hz, which is the lower limit.
        band.frequency = juce::jlimit (20.0f, 20000.0f, raw (tree, zd9::paramId (ids.frequency), 20.0f));
        band.q = juce::jlimit (0.1f, 10.0f, raw (tree, zd9::paramId (ids.q), 0.1f));
        band.gainDb = juce::jlimit (-18.0f, 18.0f, raw (tree, zd9::paramId (ids.gain), 0.0f));

        // The outer bands are a high-pass or a low-pass unless switched to a peak.
        using eq_response::Shape;
        // A band without a type parameter is always a peak. A band with one is a peak when its
        // switch reads above 0.5; otherwise band 0 is a high-pass and any other band a low-pass.
        const auto peakSwitched = ids.hasType() && raw (tree, zd9::paramId (ids.type), 0.0f) > 0.5f;
        band.shape = ! ids.hasType() || peakSwitched ? Shape::peak : (n == 0 ? Shape::highPass : Shape::lowPass);
    }
    return s;
}

void addOverlay (EditorDisplayData::Spectrum& levels, const OverlaySettings& settings, float sampleRate)
{
    // Enabled bands are packed to the front and `count` says how many are valid, so disabled bands
    // add nothing to the sum below.
    std::array<eq_response::Biquad<float>, 4> designs {};
    int count = 0;
    for (const auto& band : settings.bands)
        if (band.enabled)
            // The same frequency limit below Nyquist as the filters, so the overlay shows what they do.
            designs[(size_t) count++] = eq_response::design<float> (band.shape, ParametricEq::designFrequency (band.frequency, sampleRate),
                                                                     band.gainDb, band.q, sampleRate);

    // Bin 0 is skipped. For bin k, w = 2πk/2048 radians per sample, so k = 1024 gives π. Each band
    // adds 10·log10(|N|²/|D|²), its gain in dB, to the output gain. The tiny term keeps a zero
    // denominator from dividing by zero.
    for (int k = 1; k < EditorDisplayData::kNumBins; ++k)
    {
        const auto w = 2.0f * juce::MathConstants<float>::pi * (float) k / 2048.0f;
        auto total = settings.outputGainDb;
        for (int b = 0; b < count; ++b)
        {
            float numerator, denominator;
            eq_response::squaredMagnitudes (designs[(size_t) b], w, numerator, denominator);
            total += 10.0f * std::log10 (numerator / (denominator + 1.0e-30f));
        }
        // The dB total is scaled at 90 dB per unit and the sum is clamped to 0..1. For example, a
        // level of 0.5 with a +9 dB total becomes 0.6.
        levels[(size_t) k] = juce::jlimit (0.0f, 1.0f, levels[(size_t) k] + total / 90.0f);
    }
}

void smooth (EditorDisplayData& d)
{
    for (size_t k = 0; k < (size_t) EditorDisplayData::kNumBins; ++k)
    {
        const auto x = d.preSpectrumRaw[k] * d.preSpectrumRaw[k];
        // The smoothing is a one-pole filter on power whose coefficient depends on direction: 0.55
        // when rising and 0.92 when falling. For example, state 0.1 with new power 0.5 gives
        // 0.45·0.5 + 0.55·0.1 = 0.28.
        const auto a = x > d.prePowerState[k] ? 0.55f : 0.92f;
        d.prePowerState[k] = (1.0f - a) * x + a * d.prePowerState[k];
        d.preSpectrumShown[k] = std::sqrt (d.prePowerState[k]);

        const auto y = d.postSpectrumRaw[k] * d.postSpectrumRaw[k];
        const auto b = y > d.postPowerState[k] ? 0.55f : 0.92f;
        d.postPowerState[k] = (1.0f - b) * y + b * d.postPowerState[k];
        // The shown output is capped at the shown input for the same bin, so the input's value
        // must be computed first.
        d.postSpectrumShown[k] = juce::jmin (d.preSpectrumShown[k], std::sqrt (d.postPowerState[k]));
    }
}
} // namespace spectrum_feed
