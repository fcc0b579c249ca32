#pragma once

#include "tools/render/options/RenderOptions.h"

#include <functional>
#include <vector>

// Every option of zd9-render is one of two kinds, and this is the one place that says which.
//
// An output setting decides what a file's output holds. It is part of the settings hash (so
// --skip-done never takes a file rendered with other settings for done), and when a manifest row
// may give it, it names the row's column. A run option changes how a run goes but never what a
// file's output holds.
//
// The tests read the help and the man page for every option and fail on one that is in neither
// list, and they change each output setting to see the hash and the manifest follow it: a new
// option cannot be added without saying which kind it is.
struct OutputSetting
{
    const char* option;         // as the help writes it: "--learn"
    const char* manifestColumn; // the column a manifest row gives it in, or nullptr

    // The lines it adds to the text the settings hash is taken of; empty when it is not given.
    std::function<juce::String (const RenderOptions&)> hashText;
};

namespace RenderSettings
{
// In the order they enter the hash (which keeps the hashes of earlier runs' reports valid).
const std::vector<OutputSetting>& outputSettings();

// Options that never change an output, as the help writes them.
const juce::StringArray& runOptions();

// The manifest's columns: "input", "output", then each output setting's own.
juce::StringArray manifestColumns();
} // namespace RenderSettings
