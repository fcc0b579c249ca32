// libFuzzer target: arbitrary bytes as an audio file the renderer reads (WAV, RF64, AIFF, AIFF-C,
// FLAC). Opening and reading it through to the end may fail, but never crash, hang, leak, or take
// memory or time out of proportion to the bytes given.
#include "tools/render/formats/AudioFileIO.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::String error;
    auto reader = AudioFileIO::Reader::open (std::make_unique<juce::MemoryInputStream> (data, size, false), "input", error);
    if (reader == nullptr)
        return 0;

    // A file holds no more sample frames than it has bytes (FLAC's at most 32 per byte, and the
    // reader decoded them all when it opened the file).
    if ((std::size_t) reader->length() > 32 * size + 65536)
        __builtin_trap();

    // Read to the end in pieces, then one piece again from the middle (a seek).
    constexpr int kPiece = 4096;
    juce::AudioBuffer<float> piece (reader->numChannels(), kPiece);
    for (int position = 0; position < reader->length(); position += kPiece)
        if (! reader->read (piece, 0, position, juce::jmin (kPiece, reader->length() - position)))
            return 0;
    const auto middle = reader->length() / 2;
    reader->read (piece, 0, middle, juce::jmin (kPiece, reader->length() - middle));
    return 0;
}
