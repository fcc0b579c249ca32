#pragma once

#include "tools/render/options/RenderOptions.h"

// A hash of everything that decides a file's output besides its input: the renderer's version,
// the block size, monitor mode, where the profile is learnt from (the noise and state files by
// their contents) and every parameter set. Two runs with the same hash and the same input write
// the same output.
juce::String settingsSha256 (const RenderOptions& settings);
