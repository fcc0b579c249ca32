// libFuzzer target: arbitrary bytes as a noise profile file (.zd9noise), the file a user is handed
// by a colleague or finds in a shared folder. Reading it may refuse it, never crash, hang or leak;
// what it takes must be finite and in range, write back as the same profile, and process cleanly.
#include "plugin/NoiseProfileFile.h"
#include "plugin/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>

namespace
{
struct Fixture
{
    Fixture() { processor.prepareToPlay (48000.0, 256); }

    juce::ScopedJuceInitialiser_GUI juceInit;
    PluginProcessor processor;
    juce::AudioBuffer<float> block { 2, 256 };
    juce::MidiBuffer midi;
};

bool inRange (const NoiseProfileRecord::Values& values)
{
    for (const auto v : values)
        if (! std::isfinite (v) || v < 0.0f || v > NoiseProfileRecord::kMaxMagnitude)
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static auto* fixture = new Fixture(); // lives to the end of the process, never torn down

    juce::String problem;
    const auto profile = NoiseProfileFile::parse (data, size, problem);
    const juce::ScopeGuard releaseNames { [] { juce::StringPool::getGlobalPool().garbageCollect(); } };
    if (! profile)
    {
        if (problem.isEmpty())
            __builtin_trap(); // every refusal says why
        return 0;
    }

    if (profile->channels.empty() || profile->channels.size() > 2)
        __builtin_trap();
    for (const auto& channel : profile->channels)
        if (! channel.ready || ! inRange (channel.values) || (channel.measured && ! inRange (*channel.measured)))
            __builtin_trap();

    // Written back and read again, the same profile.
    const auto text = NoiseProfileFile::toText (*profile);
    const auto again = NoiseProfileFile::parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), problem);
    if (! again || again->channels.size() != profile->channels.size() || again->sampleRate != profile->sampleRate)
        __builtin_trap();
    for (size_t ch = 0; ch < profile->channels.size(); ++ch)
        if (again->channels[ch].values != profile->channels[ch].values || again->channels[ch].measured != profile->channels[ch].measured)
            __builtin_trap();

    // Taken by a processor, at whatever rate it was learnt, it processes to finite output.
    auto& processor = fixture->processor;
    processor.useNoiseProfile (*profile);
    fixture->block.clear();
    processor.processBlock (fixture->block, fixture->midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < fixture->block.getNumSamples(); ++i)
            if (! std::isfinite (fixture->block.getSample (ch, i)))
                __builtin_trap();
    return 0;
}
