#pragma once

#include "tools/render/RenderOptions.h"

// Where each input's cleaned file goes, worked out and checked before anything is rendered.
namespace OutputPlan
{
// The output for each input, in the order of options.inputs: the output file for one input, a
// file of the input's name in the output folder for several.
std::vector<juce::File> outputsFor (const RenderOptions& options);

// One line per clash that would destroy a file or a result: an output that is also one of the
// files read (an input, the noise file or the state file, through any path or link to it), or
// two inputs that would be written to the same output. Empty when the plan is safe.
juce::StringArray findClashes (const RenderOptions& options, const std::vector<juce::File>& outputs);
} // namespace OutputPlan
