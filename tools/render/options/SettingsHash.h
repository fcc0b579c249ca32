#pragma once

#include "tools/render/options/RenderOptions.h"

// A hash of everything that decides a file's output besides its input: the renderer's version and
// every output setting (RenderSettings). Two runs with the same hash and the same input write the
// same output.
juce::String settingsSha256 (const RenderOptions& settings);
