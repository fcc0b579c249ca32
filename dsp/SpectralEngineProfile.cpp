// The noise profile's saved record and its hand-over with the audio thread.
#include "dsp/SpectralEngine.h"

std::unique_ptr<juce::XmlElement> SpectralEngine::createProfileXml (const juce::String& tag) const
{
    const auto contents = profileHandOver.latest();
    return NoiseProfileRecord::write (tag, contents.values, contents.ready, recordSampleRate.load());
}

void SpectralEngine::restoreProfileXml (const juce::XmlElement& element)
{
    if (const auto contents = NoiseProfileRecord::read (element))
        profileHandOver.stage (contents->values, contents->ready);
}
