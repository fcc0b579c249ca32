#pragma once

#include <juce_core/juce_core.h>

// The SHA-256 of a file's bytes in lower-case hex, read in pieces; empty when it cannot be read.
juce::String sha256OfFile (const juce::File& file);

// The SHA-256 of a text's UTF-8 bytes in lower-case hex.
juce::String sha256OfText (const juce::String& text);
