#pragma once

#include "tools/render/run/OfflineRenderer.h"

#include <vector>

// The report zd9-render prints when it is done: readable lines, or JSON for scripts.
namespace RenderReport
{
juce::String text (const std::vector<OfflineRenderer::Result>& results);
juce::String json (const std::vector<OfflineRenderer::Result>& results);
} // namespace RenderReport
