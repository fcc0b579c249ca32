#pragma once

#include "tools/render/formats/PcmReader.h"

#include <optional>
#include <utility>

// The headers of the two uncompressed formats, walked chunk by chunk to the end of the file. Only
// the chunks that say where the samples are and how they are coded are read, and each may appear
// once; every other chunk (metadata such as iXML, axml, bext or LIST) is stepped over by its size,
// which must fit inside the file (past the audio's chunks, one that does not ends the walk).
namespace AudioFormats
{
using PcmHeader = std::pair<StreamInfo, PcmLayout>;

// RIFF, RF64 or BW64 "WAVE". On a problem returns nothing and says what was found in `problem`.
std::optional<PcmHeader> parseWavHeader (juce::InputStream& stream, juce::String& problem);

// "FORM" with "AIFF" or "AIFC".
std::optional<PcmHeader> parseAiffHeader (juce::InputStream& stream, juce::String& problem);

// "is truncated: its header promises ... but the file holds ...".
juce::String describeTruncation (const juce::String& promiser, juce::uint64 promised, juce::int64 held, double sampleRate);
} // namespace AudioFormats
