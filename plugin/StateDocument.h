#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// Reading the host's state blob safely: a project file is outside input, so everything read from
// it is bounded before JUCE's recursive XML parser sees it.
namespace StateDocument
{
// A real state is about 12 KB; anything far larger or deeper is not ours.
inline constexpr int kMaxDocumentBytes = 1 << 20;
inline constexpr int kMaxNestingDepth = 32;

// The XML text inside JUCE's binary wrapper ("VC2!", length, UTF-8 text), or nothing when the blob
// holds none or holds more or deeper XML than the bounds allow.
std::optional<juce::String> extractXmlText (const void* data, int sizeInBytes);

// True when JUCE's XML parser may safely see this text: within the size bound, valid UTF-8, not
// nested deeper than the bound (the parser recurses once per level), and with no processing
// instruction inside an element (one followed by text there sends the parser into an endless loop).
bool isSafeToParse (const char* text, size_t length);

struct Outline
{
    int deepest = 0;                       // deepest element nesting
    bool instructionInsideElement = false; // a "<?...?>" after the root element opened
};

// What the parser's safety depends on, from a light scan of the text (comments, CDATA and quoted
// attribute values skipped); the scan stops once past `depthLimit` or at an instruction inside an
// element.
Outline outline (const char* text, size_t length, int depthLimit);

// "stateVersion": leading blanks, an optional sign, then digits; anything else ends the number;
// no digits gives 0.
int parseVersion (const juce::String& text);

// PARAM values that are not finite numbers would reach the audio thread as NaN: they take the
// parameter's default instead.
void replaceNonFiniteValues (juce::XmlElement& root, juce::AudioProcessorValueTreeState& apvts);

// The first child with this tag, compared without letter case.
juce::XmlElement* findChild (const juce::XmlElement& parent, const juce::String& tag);

// Removes every child with this tag, compared without letter case.
void removeChildren (juce::XmlElement& parent, const juce::String& tag);
} // namespace StateDocument
