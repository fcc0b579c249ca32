#pragma once

#include "tools/render/options/RenderOptions.h"

// One file to clean: where from, where to, and with what settings (the command line's, with a
// manifest row's own noise, learn range, state and parameter values in place of its).
struct RenderJob
{
    std::filesystem::path input;
    // The output is written below a folder opened once for it: outputFolder / outputBelow. A
    // walked file keeps its path below the walked folder there; any other output is a name alone.
    std::filesystem::path outputFolder, outputBelow, output;
    RenderOptions settings;
    int manifestLine = 0; // the row's line in the manifest, 0 without one

    void setOutput (std::filesystem::path folder, std::filesystem::path below)
    {
        outputFolder = std::move (folder);
        outputBelow = std::move (below);
        output = outputFolder / outputBelow;
    }
};
