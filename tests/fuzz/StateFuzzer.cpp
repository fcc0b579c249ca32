// libFuzzer target: arbitrary bytes as the host's state blob, and as a noise profile record.
// Neither may crash, hang, leak or touch memory it does not own.
#include "plugin/PluginProcessor.h"
#include "plugin/StateDocument.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstring>

namespace
{
// Keeps the fuzzer's output readable (restore problems are expected here), and notes whether the
// last restore refused the blob whole, in which case the processor is as the previous input left it.
struct RefusalLogger : juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        refused = refused || message.contains ("invalid input") || message.contains ("invalid XML root tag")
               || message.contains ("aborting restore") || message.contains ("XML parse exception");
    }
    bool refused = false;
};

struct Fixture
{
    Fixture()
    {
        juce::Logger::setCurrentLogger (&logger);
        processor.prepareToPlay (48000.0, 256);
        fresh = *NoiseProfileRecord::read (*processor.getLeftEngine().createProfileXml ("NoiseProfileL"));
        freshTree = processor.apvts.copyState();
        processor.apvts.replaceState (freshTree);
    }

    // Every input starts from a fresh processor's profiles, so a finding replays from its input
    // alone. (A restore replaces every parameter, but keeps the profiles when the document has
    // none.) Only an input that was taken in can have changed them.
    void startFresh()
    {
        if (! touched)
            return;
        processor.getLeftEngine().restoreProfile (fresh);
        processor.getRightEngine().restoreProfile (fresh);
        touched = false;
    }

    // Hands the parameter tree an input brought back to the fresh one this fixture keeps, so the
    // tree is freed by the input that made it. libFuzzer runs an input again, and then its leak
    // check, whenever an input leaves more allocations than it freed: a tree larger than the one
    // it replaced did that, about one input in six.
    void releaseTree() { processor.apvts.replaceState (freshTree); }

    juce::ScopedJuceInitialiser_GUI juceInit;
    RefusalLogger logger;
    PluginProcessor processor;
    juce::AudioBuffer<float> block { 2, 256 };
    juce::MidiBuffer midi;
    NoiseProfileRecord::Contents fresh; // a fresh processor's profile, as both engines hold it
    juce::ValueTree freshTree;          // a fresh processor's parameter tree
    bool touched = false;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static auto* fixturePointer = new Fixture(); // lives to the end of the process, never torn down
    auto& fixture = *fixturePointer;
    auto& processor = fixture.processor;

    fixture.startFresh();
    fixture.logger.refused = false;
    processor.setStateInformation (data, (int) size);
    auto changed = ! fixture.logger.refused;

    // The same bytes as the text of a profile record element, up to the first zero byte, where
    // JUCE's string (and so its parser) ends.
    const auto* text = reinterpret_cast<const char*> (data);
    const auto length = strnlen (text, juce::jmin (size, (std::size_t) StateDocument::kMaxDocumentBytes));
    if (StateDocument::isSafeToParse (text, length))
        if (const auto element = juce::parseXML (juce::String::fromUTF8 (text, (int) length)))
        {
            processor.getLeftEngine().restoreProfileXml (*element);
            changed = true;
        }

    // Every new name an input brings stays in JUCE's string pool, and libFuzzer runs its (slow)
    // leak check after any input that leaves more allocations than it freed. Names no longer in
    // use are let go when the input is done, so that only a real leak leaves anything behind.
    const juce::ScopeGuard releaseNames { [] { juce::StringPool::getGlobalPool().garbageCollect(); } };

    // A blob refused whole left the processor as it was, which was processed and saved before:
    // most random inputs end here, and the fuzzer moves on faster.
    if (! changed)
        return 0;
    fixture.touched = true;

    // Whatever was restored must process and save cleanly.
    fixture.block.clear();
    processor.processBlock (fixture.block, fixture.midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < fixture.block.getNumSamples(); ++i)
            if (! std::isfinite (fixture.block.getSample (ch, i)))
                __builtin_trap();

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    fixture.releaseTree();
    return 0;
}
