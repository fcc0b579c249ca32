#pragma once

#include <juce_core/juce_core.h>

// JUCE's JSON parser is not safe on every text: it recurses once per level of nesting without a
// bound, steps past the end of a string over malformed UTF-8, and overflows integers on long runs
// of digits (undefined behaviour). Text from outside is checked here before JUCE parses it.
//
// True when `text` is valid UTF-8, nested no deeper than `maxNesting` arrays and objects, and
// every number in it (outside strings) starts with a digit after any minus, has at most 18 digits
// before its fraction or exponent and at most 4 in its exponent. (JUCE's parser reads on past the
// end of the text after a minus that no digit follows.)
bool isSafeForJuceJson (const juce::String& text, int maxNesting);

// The same for bytes as they came from outside, which must also hold no zero byte: a juce::String
// made of them would end there for this check, but not for JUCE's parser.
bool isSafeForJuceJson (const char* bytes, size_t length, int maxNesting);
