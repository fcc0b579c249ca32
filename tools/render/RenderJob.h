#pragma once

#include "tools/render/RenderOptions.h"

// One file to clean: where from, where to, and with what settings (the command line's, with a
// manifest row's own noise, learn range, state and parameter values in place of its).
struct RenderJob
{
    juce::File input, output;
    RenderOptions settings;
    int manifestLine = 0; // the row's line in the manifest, 0 without one
};
