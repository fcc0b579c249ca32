/*
 * Hashes the version line followed by each output setting's lines, in outputSettings order.
 */
#include "tools/render/options/SettingsHash.h"

#include "tools/render/files/FileHash.h"
#include "tools/render/options/RenderSettings.h"

juce::String settingsSha256 (const RenderOptions& settings)
{
    auto text = RenderOptions::version() + "\n";
    for (const auto& setting : RenderSettings::outputSettings())
        text << setting.hashText (settings);
    return sha256OfText (text);
}
