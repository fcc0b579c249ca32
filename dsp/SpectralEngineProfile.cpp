// The noise profile's saved record and its hand-over with the audio thread.
#include "dsp/SpectralEngine.h"

NoiseProfileRecord::Contents SpectralEngine::currentProfile() const
{
    // The profile as it stands and the rate it stands for now.
    auto contents = profileHandOver.latest();
    if (contents.sampleRate <= 0.0)
        contents.sampleRate = recordSampleRate.load();
    return contents;
}

std::unique_ptr<juce::XmlElement> SpectralEngine::createProfileXml (const juce::String& tag) const
{
    const auto contents = currentProfile();
    return NoiseProfileRecord::write (tag, contents.values, contents.ready, contents.sampleRate, contents.measured);
}

void SpectralEngine::restoreProfileXml (const juce::XmlElement& element)
{
    if (const auto contents = NoiseProfileRecord::read (element))
        restoreProfile (*contents);
}

void SpectralEngine::restoreProfile (const NoiseProfileRecord::Contents& contents)
{
    // A profile from another rate is moved onto this rate's bins by frequency here, off the audio
    // thread; one without a usable rate is taken as standing for this rate, unchanged.
    auto values = contents.values;
    auto measured = contents.measured;
    auto rate = contents.sampleRate;
    if (everPrepared.load())
    {
        const auto current = recordSampleRate.load();
        if (rate > 0.0 && rate != current)
        {
            values = remapProfile (values, rate);
            if (measured)
                measured = NoiseProfileRecord::resample (*measured, rate, current); // kept as measured: no lift
        }
        rate = current;
    }
    profileHandOver.stage (values, measured, contents.ready, rate);
}

NoiseProfileRecord::Values SpectralEngine::remapProfile (const NoiseProfileRecord::Values& values, double fromRate) const
{
    auto moved = NoiseProfileRecord::resample (values, fromRate, sampleRate);

    // Then the floor learning gives, at its lowest level scale: a moved profile keeps what was
    // measured and only bins under the threshold of hearing are lifted.
    for (int k = 0; k < kNumBins; ++k)
        moved[(size_t) k] = juce::jmax (moved[(size_t) k], hearingFloor (k, 0.125f));
    return moved;
}
