#pragma once

#include "ui/display/EditorDisplayData.h"
#include "ui/display/SpectrumCanvas.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The backdrop of the display: the engine's input ("pre", cool blue) and output ("post", warm
// orange) spectra as filled curves over a logarithmic frequency grid, on a near-black ground with
// shaded edges and faint scanlines. While the DELTA monitor is on only the output (what is removed)
// is drawn. Draws from the editor's display data; takes no clicks.
class PostSpectrum : public juce::Component
{
public:
    // Opaque: its ground covers the whole window, so nothing beneath it is painted.
    explicit PostSpectrum (const EditorDisplayData* displayData) : display (displayData) { setOpaque (true); }

    void paint (juce::Graphics& g) override;
    void resized() override { canvas.reset(); }

    float spectrumSampleRate = 44100.0f; // the rate the published bins stand for

private:
    // The ground, the shaded edges, the scanlines and the grid: the same on every paint, so drawn
    // once per size (a tick then costs little more than the two curves).
    void paintStaticLayers (juce::Graphics& g) const;

    // One point per pixel column edge, levels interpolated between the bins under it: the curve's
    // height at each, and the line through them.
    void buildCurve (const EditorDisplayData::Spectrum& levels, std::vector<float>& heights, juce::Path& outline) const;

    const EditorDisplayData* display;
    std::vector<float> inputHeights, outputHeights; // rebuilt by every paint, storage kept
    juce::Path inputOutline, outputOutline;
    SpectrumCanvas canvas;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PostSpectrum)
};
