#pragma once

#include "plugin/NoiseProfileFile.h"

#include <juce_core/juce_core.h>

// Noise profiles to save and load: seeded values that differ per channel and between the lifted
// and the measured profile, so a swapped channel or a lost "measured" shows.
namespace profileFixtures
{
inline NoiseProfileRecord::Values seeded (juce::int64 seed, float scale)
{
    juce::Random random (seed);
    NoiseProfileRecord::Values values;
    for (auto& v : values)
        v = scale * (0.01f + random.nextFloat());
    return values;
}

inline NoiseProfileRecord::Contents channel (juce::int64 seed, double rate = 48000.0)
{
    NoiseProfileRecord::Contents c;
    c.values = seeded (seed, 40.0f);
    c.measured = seeded (seed + 1000, 20.0f);
    c.ready = true;
    c.sampleRate = rate;
    return c;
}

inline NoiseProfileFile::Profile profile (int channels, double rate = 48000.0, const juce::String& note = "a test profile")
{
    NoiseProfileFile::Profile p;
    for (int ch = 0; ch < channels; ++ch)
        p.channels.push_back (channel (11 + ch, rate));
    p.sampleRate = rate;
    p.note = note;
    return p;
}

// A folder of its own for a test's files, removed with everything in it.
struct TemporaryFolder
{
    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }
    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("zd9-profiles-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
};
} // namespace profileFixtures
