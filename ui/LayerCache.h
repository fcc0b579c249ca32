#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A part of a component's picture that is drawn once and copied on every paint until what it
// shows changes: the caller names what it shows in `key` (any change draws it again). It is drawn
// at the scale the window is shown at, so a large window or a zoomed picture stays sharp.
class LayerCache
{
public:
    // Draws `paint` (in the component's coordinates) into the cache when the key, the area or the
    // scale changed, then copies the cache into `area`.
    template <typename Paint>
    void draw (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& key, Paint&& paint)
    {
        if (area.isEmpty())
            return;

        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        if (! image.isValid() || key != drawnKey || area != drawnArea || ! std::equal_to<float>() (scale, drawnScale))
        {
            image = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) area.getWidth() * scale)),
                                 juce::jmax (1, juce::roundToInt ((float) area.getHeight() * scale)), true);
            juce::Graphics layer (image);
            layer.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled (scale));
            paint (layer);
            drawnKey = key;
            drawnArea = area;
            drawnScale = scale;
        }

        // An image is drawn with the opacity of the colour last set: copy it whole.
        const juce::Graphics::ScopedSaveState saved (g);
        g.setOpacity (1.0f);
        if (std::equal_to<float>() (scale, 1.0f))
            g.drawImageAt (image, area.getX(), area.getY());
        else
            g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale).translated (area.getPosition()));
    }

    void clear() { image = {}; }

    // A key part for a float that changes the picture at any change.
    static juce::String exactly (float value)
    {
        juce::uint32 bits = 0;
        std::memcpy (&bits, &value, sizeof bits);
        return juce::String::toHexString ((int) bits);
    }

private:
    juce::Image image;
    juce::String drawnKey;
    juce::Rectangle<int> drawnArea;
    float drawnScale = 1.0f;
};
