/*
 * Writes state blobs, noise-profile records and Parameters XML as raw text, so tests can build
 * valid or deliberately damaged states. It also takes a Snapshot of a processor's parameter values
 * and both engines' profiles, so a restore can be checked by comparing snapshots. Snapshot
 * compares exact values, so it shows whether anything at all changed.
 */
#pragma once

#include "dsp/NoiseProfileRecord.h"
#include "plugin/PluginProcessor.h"

#include <string>
#include <vector>

// Builders for state blobs and records, and an observable snapshot of what a restore changed.
namespace stateFixtures
{
// JUCE's binary wrapper around any text, with an optional wrong length field.
inline juce::MemoryBlock wrap (const std::string& xmlText, int lengthField = -1)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    // A negative lengthField writes the real text size. Any other value writes that number
    // unchanged, so the length field can disagree with the text.
    out.writeInt (lengthField >= 0 ? lengthField : (int) xmlText.size());
    out.write (xmlText.data(), xmlText.size());
    // A zero byte follows the text, outside the counted length.
    out.writeByte (0);
    return block;
}

inline NoiseProfileRecord::Values constantProfile (float value)
{
    NoiseProfileRecord::Values v;
    v.fill (value);
    return v;
}

// A record as an XML string, with any attribute replaceable.
inline std::string record (const std::string& tag, float value, bool ready = true)
{
    // Records are always written with a 48000 Hz rate. They are written as one line with no XML
    // header, so the string can go straight into document()'s children.
    return NoiseProfileRecord::write (tag, constantProfile (value), ready, 48000.0)->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();
}

inline std::string document (const std::string& attributes, const std::string& children)
{
    // Attributes and children are inserted as given, with no escaping, so malformed text stays
    // malformed.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters " + attributes + ">" + children + "</Parameters>";
}

inline std::string param (const std::string& id, const std::string& value)
{
    return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
}

struct Snapshot
{
    std::vector<float> parameters;
    NoiseProfileRecord::Values left {}, right {};
    bool leftReady = false, rightReady = false;

    // Floats are compared exactly, so two snapshots match only when every parameter and profile
    // value is identical.
    bool operator== (const Snapshot& o) const
    {
        return parameters == o.parameters && left == o.left && right == o.right && leftReady == o.leftReady
            && rightReady == o.rightReady;
    }
};

inline Snapshot snapshot (PluginProcessor& p)
{
    Snapshot s;
    for (auto* parameter : p.getParameters())
        s.parameters.push_back (dynamic_cast<juce::RangedAudioParameter*> (parameter)->convertFrom0to1 (parameter->getValue()));

    const auto read = [] (SpectralEngine& engine, NoiseProfileRecord::Values& values, bool& ready)
    {
        // Each engine's profile is written out as XML under tag "P" and parsed back with
        // NoiseProfileRecord::read. The snapshot therefore holds what the engine would save.
        const auto xml = engine.createProfileXml ("P");
        const auto contents = NoiseProfileRecord::read (*xml);
        values = contents->values;
        ready = contents->ready;
    };
    read (p.getLeftEngine(), s.left, s.leftReady);
    read (p.getRightEngine(), s.right, s.rightReady);
    return s;
}
} // namespace stateFixtures
