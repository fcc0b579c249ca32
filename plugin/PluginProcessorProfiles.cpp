// Noise profiles as files of their own: what the window's "Save Noise Profile..." writes and its
// "Load Noise Profile..." reads. A load reaches the engines exactly as a restored state does.
#include "plugin/PluginProcessor.h"

namespace
{
juce::String when (juce::int64 ms) { return juce::Time (ms).formatted ("%Y-%m-%d %H:%M"); }

juce::String where()
{
    const juce::String host = juce::PluginHostType().getHostDescription();
    return "ZD-9 " ZD9_VERSION_STRING + (host == "Unknown" ? juce::String() : " in " + host);
}
} // namespace

juce::String PluginProcessor::describeProfileOrigin() const
{
    const auto channels = getMainBusNumInputChannels() >= 2 ? "stereo" : "mono";
    switch (profileOrigin.load())
    {
        case ProfileOrigin::file:
            return loadedNote;
        case ProfileOrigin::learnt:
            return "Learnt " + when (learntAtMs.load()) + " by " + where() + ", " + channels;
        case ProfileOrigin::project:
            return "Restored from a host's project, saved " + when (juce::Time::currentTimeMillis()) + " by " + where() + ", " + channels;
        case ProfileOrigin::none:
            break;
    }
    return {};
}

NoiseProfileFile::Profile PluginProcessor::getNoiseProfile() const
{
    NoiseProfileFile::Profile profile;
    const auto channels = getMainBusNumInputChannels() >= 2 ? 2 : 1;
    for (auto* engine : { &engineL, &engineR })
        if ((int) profile.channels.size() < channels)
            profile.channels.push_back (engine->currentProfile());
    profile.sampleRate = profile.channels.front().sampleRate;
    profile.note = describeProfileOrigin();
    return profile;
}

void PluginProcessor::useNoiseProfile (const NoiseProfileFile::Profile& profile)
{
    const auto taken = NoiseProfileFile::forChannels (profile, getMainBusNumInputChannels());
    if (taken.empty())
        return;

    engineL.restoreProfile (taken.front());
    engineR.restoreProfile (taken.back());

    // No block runs before the next prepareToPlay: take the profiles over at once.
    if (! prepared.load())
    {
        engineL.beginBlock();
        engineR.beginBlock();
    }

    loadedNote = profile.note;
    profileOrigin = ProfileOrigin::file;

    // The profile loaded is the one to keep: a pass asked for before it would replace it.
    learnRequested = false;
    if (auto* learn = apvts.getParameter (zd9::paramId (zd9::pIsLearning)); learn != nullptr && learn->getValue() > 0.5f)
        learn->setValueNotifyingHost (0.0f);

    // Nothing the host sees as a parameter changed, yet the project holds another profile now.
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

bool PluginProcessor::saveNoiseProfile (const juce::File& file, juce::String& error) const
{
    if (! hasNoiseProfile())
    {
        error = "'" + file.getFullPathName() + "' was not written: no noise profile has been learnt yet";
        return false;
    }
    return NoiseProfileFile::save (file, getNoiseProfile(), error);
}

bool PluginProcessor::loadNoiseProfile (const juce::File& file, juce::String& error)
{
    const auto profile = NoiseProfileFile::load (NoiseProfileFile::pathOf (file), file.getFullPathName(), error);
    if (! profile)
        return false;
    useNoiseProfile (*profile);
    return true;
}
