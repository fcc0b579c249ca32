#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>

// File names are bytes (on Windows, UTF-16 units) that need not be text: a name from an old
// archive may be Latin-1, or hold a sequence no UTF-8 decoder should accept. The renderer opens
// files by their exact names and turns a name into text only to show it or to store it in a report.
namespace PathText
{
// For messages and the text report: valid UTF-8 as it is; every other byte, and every control
// character, as \xNN. Only for people to read: it cannot be turned back into the name.
juce::String shown (const std::filesystem::path& path);

// For JSON reports, losslessly: valid UTF-8 as its characters; each byte that is not part of a
// valid sequence as the lone surrogate U+DC80..U+DCFF (which no valid name holds), so JSON
// carries it as "\udcNN" and fromJsonText gives back the same bytes.
juce::String toJsonText (const std::filesystem::path& path);

// The reverse of toJsonText. Also joins a surrogate pair (JUCE's JSON reader leaves the two
// halves of "\ud83c\udfb5" apart) into its character.
std::filesystem::path fromJsonText (const juce::String& text);

} // namespace PathText
