// Writes the starting corpus of the state fuzzer (real states as the plug-in saves them, plus a
// bare record) and, in PROFILES, of the noise profile file fuzzer (files as they are saved).
//   zd9_state_seeds <output folder> [PROFILES folder]
#include "plugin/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: zd9_state_seeds <output folder> [profiles folder]\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();

    const auto save = [&folder] (PluginProcessor& p, const char* name)
    {
        juce::MemoryBlock blob;
        p.getStateInformation (blob);
        folder.getChildFile (name).replaceWithData (blob.getData(), blob.getSize());
    };

    PluginProcessor fresh;
    save (fresh, "default.state");

    // A learnt state: a short learn pass over seeded noise at a low rate.
    PluginProcessor learnt;
    learnt.prepareToPlay (8000.0, 512);
    learnt.apvts.getParameter ("isLearning")->setValueNotifyingHost (1.0f);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (1);
    for (int b = 0; b < 140; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                block.setSample (ch, i, 0.05f * (random.nextFloat() - 0.5f));
        learnt.processBlock (block, midi);
    }
    learnt.apvts.getParameter ("eq2Gain")->setValueNotifyingHost (0.8f);
    save (learnt, "learnt.state");

    const auto record = learnt.getLeftEngine().createProfileXml ("NoiseProfileL");
    folder.getChildFile ("record.xml").replaceWithText (record->toString (juce::XmlElement::TextFormat().singleLine()));

    // A parameter value on which JUCE's own number parser overflowed: a regression input.
    {
        const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Parameters stateVersion=\"1\">"
                                "<PARAM id=\"purifyAmount\" value=\"0e7100000381469727\"/></Parameters>";
        juce::MemoryOutputStream blob;
        blob.writeInt (0x21324356);
        blob.writeInt ((int) xml.size());
        blob.write (xml.data(), xml.size());
        blob.writeByte (0);
        folder.getChildFile ("number-overflow.state").replaceWithData (blob.getData(), blob.getDataSize());
    }

    if (argc >= 3)
    {
        // The learnt profile saved as files are: stereo, mono (from a mono instance), and at
        // another rate.
        const auto profiles = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
        profiles.createDirectory();
        auto profile = learnt.getNoiseProfile();
        profiles.getChildFile ("stereo.zd9noise").replaceWithText (NoiseProfileFile::toText (profile));
        auto mono = profile;
        mono.channels.resize (1);
        mono.note = "mono, with a line break\nand an \"&\" in its note";
        profiles.getChildFile ("mono.zd9noise").replaceWithText (NoiseProfileFile::toText (mono));
        profile.sampleRate = 96000.0;
        for (auto& channel : profile.channels)
            channel.sampleRate = 96000.0;
        profiles.getChildFile ("96k.zd9noise").replaceWithText (NoiseProfileFile::toText (profile));
    }

    std::cout << "seeds written to " << folder.getFullPathName() << '\n';
    return 0;
}
