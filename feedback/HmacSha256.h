#pragma once

#include <juce_core/juce_core.h>

// HMAC-SHA-256 (RFC 2104: a 64-byte block, inner and outer pads) on JUCE's SHA-256, which JUCE 7
// offers without an HMAC of its own.
juce::MemoryBlock hmacSha256 (const juce::MemoryBlock& key, const juce::MemoryBlock& message);

// The same over the UTF-8 bytes of two strings, as 64 lower-case hexadecimal digits.
juce::String hmacSha256Hex (const juce::String& key, const juce::String& message);
