/*
 * Picks a decoder from a file's first twelve bytes: FLAC streams go to the FLAC reader, while
 * RIFF, RF64 or BW64 WAVE and FORM AIFF or AIFC go to their header parsers and then to a
 * PcmReader. It also builds the truncation message the header parsers share.
 */
#include "tools/render/formats/SampleReader.h"

#include "tools/render/formats/ByteFields.h"
#include "tools/render/formats/ContainerHeaders.h"
#include "tools/render/formats/FlacReader.h"

namespace AudioFormats
{
juce::String describeTruncation (const juce::String& promiser, juce::uint64 promised, juce::int64 held, double sampleRate)
{
    // Seconds are left out when the rate is not positive, so no division by zero reaches the
    // message.
    const auto seconds = [sampleRate] (double frames)
    { return sampleRate > 0.0 ? " (" + juce::String (frames / sampleRate, 2) + " s)" : juce::String(); };
    return "is truncated: its " + promiser + " promises " + juce::String (promised) + " samples" + seconds ((double) promised)
         + " but the file holds " + juce::String (held) + seconds ((double) held);
}

std::unique_ptr<SampleReader> openSampleReader (std::unique_ptr<juce::InputStream> stream, juce::String& problem)
{
    unsigned char magic[12] = {};
    // A negative total length means the stream cannot give its size, and it is treated as one that
    // could not be opened.
    if (stream == nullptr || stream->getTotalLength() < 0)
    {
        problem = "could not be opened";
        return nullptr;
    }
    if (stream->read (magic, sizeof magic) != (int) sizeof magic)
    {
        problem = "is not a WAV, AIFF or FLAC file: it is only " + juce::String (stream->getTotalLength()) + " bytes long";
        return nullptr;
    }

    using ByteFields::isTag;
    // The FLAC reader gets the stream twelve bytes in and rewinds it to the start before decoding.
    if (isTag (magic, "fLaC"))
        return openFlacReader (std::move (stream), problem);

    std::optional<PcmHeader> header;
    if ((isTag (magic, "RIFF") || isTag (magic, "RF64") || isTag (magic, "BW64")) && isTag (magic + 8, "WAVE"))
        header = parseWavHeader (*stream, problem);
    else if (isTag (magic, "FORM") && (isTag (magic + 8, "AIFF") || isTag (magic + 8, "AIFC")))
        header = parseAiffHeader (*stream, problem);
    else
        problem = "is not a WAV, AIFF or FLAC file";

    if (! header)
        return nullptr;
    return std::make_unique<PcmReader> (std::move (stream), header->first, header->second);
}
} // namespace AudioFormats
