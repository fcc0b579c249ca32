// Loads the built ZD-9.vst3 bundle through JUCE's own VST3 hosting, headless, and checks what a
// host sees: identity, the 28 parameters, the latency, stereo processing and a state round trip.
// Prints "HOST-CHECK OK" and exits 0 when everything holds.
//
//   zd9_vst3_host_check <bundle> [--save-state FILE | --expect-state FILE | --torture | --editor]
// --save-state learns a noise profile through the host's parameters and saves the state to FILE;
// --expect-state (run in another process) restores FILE and checks that saving gives it back exactly;
// --torture runs every rate and block size, re-prepares, fuzzes parameters and moves state from
// other threads while processing; --editor opens and closes the editor while processing (display).
#include "HostCheck.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor", "-Wshadow", "-Wzero-as-null-pointer-constant")
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <cmath>
#include <iostream>

namespace
{
int failures = 0;
}

void check (bool condition, const juce::String& what)
{
    std::cout << (condition ? "  ok    " : "  FAIL  ") << what << std::endl;
    if (! condition)
        ++failures;
}

int failureCount() { return failures; }

// Hosts read programs through the component's unit information: one list with one named program
// (an unnamed one is an error to Steinberg's validator and shows as a blank entry in some hosts).
void checkProgramList (juce::AudioPluginInstance& plugin)
{
    struct ComponentOf : juce::ExtensionsVisitor
    {
        Steinberg::Vst::IComponent* component = nullptr;
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    } visitor;
    plugin.getExtensions (visitor);

    Steinberg::Vst::IUnitInfo* units = nullptr;
    if (visitor.component == nullptr
        || visitor.component->queryInterface (Steinberg::Vst::IUnitInfo::iid, (void**) &units) != Steinberg::kResultOk
        || units == nullptr)
    {
        check (false, "the component answers for its units and programs");
        return;
    }

    check (units->getProgramListCount() == 1, "one program list: " + juce::String (units->getProgramListCount()));
    Steinberg::Vst::ProgramListInfo list {};
    const auto listFound = units->getProgramListInfo (0, list) == Steinberg::kResultOk;
    check (listFound && list.programCount == 1, "the list holds one program: " + juce::String (list.programCount));

    Steinberg::Vst::String128 name {};
    const auto named = listFound && units->getProgramName (list.id, 0, name) == Steinberg::kResultOk;
    const auto text = juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) name));
    check (named && text.isNotEmpty(), "the program has a name: \"" + text + "\"");
    units->release();
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

namespace
{// The hosting layer wraps the plug-in's own state (JUCE's base-64 inside a VST3PluginState
// document); this digs out the plug-in's XML document.
std::unique_ptr<juce::XmlElement> pluginDocument (const juce::MemoryBlock& hostState)
{
    const auto outer = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (outer == nullptr || outer->getChildByName ("IComponent") == nullptr)
        return {};

    juce::MemoryBlock component;
    if (! component.fromBase64Encoding (outer->getChildByName ("IComponent")->getAllSubText()))
        return {};
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
}

void learnAndSaveState (juce::AudioPluginInstance& plugin, const juce::File& file)
{
    auto* learn = findParameter (plugin, "Learn");
    auto* enabled = findParameter (plugin, "Noise Enabled");
    auto* gain = findParameter (plugin, "Output Gain");
    check (learn != nullptr && enabled != nullptr && gain != nullptr, "learn parameters found");
    if (learn == nullptr || enabled == nullptr || gain == nullptr)
        return;

    enabled->setValueNotifyingHost (1.0f);
    gain->setValueNotifyingHost (0.3f);
    learn->setValueNotifyingHost (1.0f);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (11);
    // The learn gate follows the input's peak envelope, which the earlier impulses raised: feed
    // enough for it to fall and for eight gated seconds to pass.
    for (int b = 0; b < (int) (48000 * 15 / 512); ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.01f * (2.0f * random.nextFloat() - 1.0f) * (ch == 0 ? 1.0f : 0.5f));
        plugin.processBlock (buffer, midi);
    }
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    const auto document = pluginDocument (state);

    // The plug-in switches Learn off from its audio thread when the pass ends. JUCE's hosting layer
    // passes such output changes to the controller but not to its own cached value, so the
    // plug-in's saved document is where to look.
    const auto* learnParam = document != nullptr ? document->getChildByAttribute ("id", "isLearning") : nullptr;
    check (learnParam != nullptr && learnParam->getDoubleAttribute ("value") < 0.5, "the learn switch fell back when the pass ended");
    check (document != nullptr && document->getChildByName ("NoiseProfileL") != nullptr
               && document->getChildByName ("NoiseProfileL")->getIntAttribute ("ready") == 1
               && document->getChildByName ("NoiseProfileR")->getIntAttribute ("ready") == 1,
           "both channels learnt a profile");
    check (file.replaceWithData (state.getData(), state.getSize()), "state written to " + file.getFullPathName());
}

void restoreAndCompareState (juce::AudioPluginInstance& plugin, const juce::File& file)
{
    juce::MemoryBlock saved;
    check (file.loadFileAsData (saved) && saved.getSize() > 0, "state read from " + file.getFullPathName());
    plugin.setStateInformation (saved.getData(), (int) saved.getSize());

    juce::MemoryBlock again;
    plugin.getStateInformation (again);
    check (again == saved, "the state saved in another process comes back byte for byte ("
                               + juce::String ((int) again.getSize()) + " bytes)");
    auto* gain = findParameter (plugin, "Output Gain");
    check (gain != nullptr && std::abs (gain->getValue() - 0.3f) < 1.0e-3f, "output gain restored");
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: zd9_vst3_host_check <path to ZD-9.vst3>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    check (types.size() == 1, "the bundle holds one plug-in class: " + juce::String (types.size()));
    if (types.isEmpty())
        return 1;

    const auto& desc = *types[0];
    std::cout << "  found " << desc.name << " by " << desc.manufacturerName << " " << desc.version
              << " [" << desc.category << "]\n";
    check (desc.name == "ZD-9", "name");
    check (desc.manufacturerName == "Orvel Audio", "vendor");
    check (desc.version == "1.0.3", "version");
    check (desc.category == "Fx|Restoration", "sub-category");
    check (! desc.isInstrument, "not an instrument");

    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    juce::String error;
    auto plugin = format.createInstanceFromDescription (desc, rate, blockSize, error);
    check (plugin != nullptr, "instance created " + error);
    if (plugin == nullptr)
        return 1;

    check (plugin->getParameters().size() == 28, "28 parameters: " + juce::String (plugin->getParameters().size()));
    auto* bypass = plugin->getBypassParameter();
    check (bypass != nullptr && bypass->getName (100) == "Bypass", "the host's bypass is the Bypass parameter");
    checkProgramList (*plugin);

    plugin->setPlayConfigDetails (2, 2, rate, blockSize);
    plugin->prepareToPlay (rate, blockSize);
    check (plugin->getLatencySamples() == 2560, "latency " + juce::String (plugin->getLatencySamples()));

    // An impulse per channel, at different places, must come out 2560 samples later on its own channel.
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const int impulseAt[2] = { 700, 1300 };
    int foundAt[2] = { -1, -1 };
    float foundValue[2] = { 0.0f, 0.0f };
    bool finite = true;

    for (int b = 0; b < 20; ++b)
    {
        buffer.clear();
        for (int ch = 0; ch < 2; ++ch)
            if (impulseAt[ch] / blockSize == b)
                buffer.setSample (ch, impulseAt[ch] % blockSize, 1.0f);

        plugin->processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const auto y = buffer.getSample (ch, i);
                finite = finite && std::isfinite (y);
                if (std::abs (y) > std::abs (foundValue[ch]))
                {
                    foundValue[ch] = y;
                    foundAt[ch] = b * blockSize + i;
                }
            }
    }

    check (finite, "finite output");
    for (int ch = 0; ch < 2; ++ch)
        check (foundAt[ch] == impulseAt[ch] + 2560 && std::abs (foundValue[ch] - 1.0f) < 0.01f,
               "channel " + juce::String (ch) + " impulse at " + juce::String (foundAt[ch]));

    // Parameter state round trip through the host's state chunk.
    auto* gain = findParameter (*plugin, "Output Gain");
    auto* freq = findParameter (*plugin, "EQ Band2 Freq");
    check (gain != nullptr && freq != nullptr, "parameters found by name");
    if (gain != nullptr && freq != nullptr)
    {
        gain->setValueNotifyingHost (0.25f);
        freq->setValueNotifyingHost (0.7f);
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        gain->setValueNotifyingHost (0.9f);
        freq->setValueNotifyingHost (0.1f);
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        check (std::abs (gain->getValue() - 0.25f) < 1.0e-3f && std::abs (freq->getValue() - 0.7f) < 1.0e-3f,
               "state round trip restores parameter values");
    }

    if (argc >= 4 && juce::String (argv[2]) == "--save-state")
        learnAndSaveState (*plugin, juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]));
    else if (argc >= 4 && juce::String (argv[2]) == "--expect-state")
        restoreAndCompareState (*plugin, juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]));
    else if (argc >= 3 && juce::String (argv[2]) == "--torture")
        runTortureChecks (*plugin);
    else if (argc >= 3 && juce::String (argv[2]) == "--editor")
        runEditorChecks (*plugin);

    plugin->releaseResources();
    plugin.reset();

    std::cout << (failures == 0 ? "HOST-CHECK OK\n" : "HOST-CHECK FAILED\n");
    return failures == 0 ? 0 : 1;
}
