#pragma once

#include <cstddef>

// The one UTF-8 check for text from outside (states, manifests, report lines, replies, file names).
namespace StrictUtf8
{
// True when the text is UTF-8 in its shortest form: no overlong sequence (such as C0 BC for "<"),
// no surrogate and nothing past U+10FFFF. JUCE's decoder reads an overlong "<" as "<", which the
// byte scans of a parser's guard would not see.
bool isValid (const char* text, size_t length) noexcept;

// The length of the UTF-8 sequence in its shortest form at `bytes` (1 to 4), or 0 when there is
// none there (an overlong form, a surrogate, past U+10FFFF, cut short by the end).
int sequenceLength (const unsigned char* bytes, size_t available) noexcept;
} // namespace StrictUtf8
