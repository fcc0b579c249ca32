#include "tools/render/options/SettingsHash.h"

#include "tools/render/files/FileHash.h"

juce::String settingsSha256 (const RenderOptions& settings)
{
    juce::String text;
    text << RenderOptions::version() << "\n"
         << "block " << settings.blockSize << "\n"
         << "monitor " << (settings.monitor ? 1 : 0) << "\n";
    if (settings.learnRange)
        text << "learn " << juce::String (settings.learnRange->startSeconds, 9) << ":" << juce::String (settings.learnRange->endSeconds, 9) << "\n";
    if (settings.learnAuto)
        text << "learn auto\n";
    if (settings.learnNone)
        text << "learn none\n";
    if (settings.noiseFile)
        text << "noise " << sha256OfFile (*settings.noiseFile) << "\n";
    if (settings.stateFile)
        text << "state " << sha256OfFile (*settings.stateFile) << "\n";
    for (const auto& [id, value] : settings.parameterValues)
        text << "set " << id << "=" << juce::String (value, 9) << "\n";
    return sha256OfText (text);
}
