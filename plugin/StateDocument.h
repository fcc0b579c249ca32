#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// Reading the host's state blob safely: a project file is outside input, so everything read from
// it is bounded before JUCE's recursive XML parser sees it.
namespace StateDocument
{
// The elements that hold each channel's learnt noise profile, in a state and in the LV2 Controls
// plug-in's kept profile. Saved projects hold these names: they never change.
inline constexpr const char* kProfileTags[2] { "NoiseProfileL", "NoiseProfileR" };

// A real state is about 12 KB; anything far larger or deeper is not ours.
inline constexpr int kMaxDocumentBytes = 1 << 20;
inline constexpr int kMaxNestingDepth = 32;

// The XML text inside JUCE's binary wrapper ("VC2!", length, UTF-8 text), or nothing when the blob
// holds none or holds more or deeper XML than the bounds allow.
std::optional<juce::String> extractXmlText (const void* data, int sizeInBytes);

// True when JUCE's XML parser may safely see this text: within the size bound, UTF-8 in its
// shortest form, every "&" a known escape, no processing instruction but the header, and not nested
// deeper than the bound (the parser recurses once per level).
bool isSafeToParse (const char* text, size_t length);

// True when every "&" (up to the text's first zero byte) begins an escape a state is written with:
// "&amp;", "&quot;", "&apos;", "&lt;", "&gt;", "&#" with up to 12 digits or "&#x" with up to 8 hex
// digits, each ending in ";". JUCE's parser takes any other name up to the next ";" as an entity,
// and parses its text as XML when it begins with "<": such text can end inside a "&#x" escape,
// where the parser steps past its end.
bool hasOnlyKnownEscapes (const char* text, size_t length);

// True when "<?" appears anywhere but in a header at the very start (blanks allowed before it).
// JUCE's parser loops forever on an instruction followed by text inside an element, and where an
// element begins in damaged text is the parser's call, not ours: a state never holds an
// instruction but its header, so any other one refuses the document wherever it stands.
bool hasInstructionAfterHeader (const char* text, size_t length);

// The deepest element nesting in an XML text (comments, CDATA, processing instructions and
// quoted attribute values skipped); stops counting once past `limit`.
int elementDepth (const char* text, size_t length, int limit);

// "stateVersion": leading blanks, an optional sign, then digits; anything else ends the number;
// no digits gives 0.
int parseVersion (const juce::String& text);

// The parameter tree reads the "value" of every child whose "id" names a parameter, whatever its
// tag, with JUCE's own number parser, which misbehaves on some texts. Each such value is read here
// instead and written back as a number we formatted; a value that is not a finite number (it
// would reach the audio thread as NaN) takes the parameter's default.
void rewriteParameterValues (juce::XmlElement& root, juce::AudioProcessorValueTreeState& apvts);

// Gives every parameter in `ids` that the document has no PARAM for one at the parameter's default,
// after the last PARAM: a state saved before such a parameter existed then sets it back instead of
// leaving the instance's value.
void addMissingParameters (juce::XmlElement& root, juce::AudioProcessorValueTreeState& apvts, const juce::StringArray& ids);

// The first child with this tag, compared without letter case.
juce::XmlElement* findChild (const juce::XmlElement& parent, const juce::String& tag);

// Removes every child with this tag, compared without letter case.
void removeChildren (juce::XmlElement& parent, const juce::String& tag);
} // namespace StateDocument
