#pragma once

// Audio files built byte by byte, so tests can say exactly what a header claims.
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace audiobytes
{
using Bytes = std::vector<unsigned char>;

inline void le (Bytes& b, std::uint64_t v, int n) { for (int i = 0; i < n; ++i) b.push_back ((unsigned char) (v >> (8 * i))); }
inline void be (Bytes& b, std::uint64_t v, int n) { for (int i = n - 1; i >= 0; --i) b.push_back ((unsigned char) (v >> (8 * i))); }
inline void tag (Bytes& b, const char* t) { b.insert (b.end(), t, t + 4); }
inline void append (Bytes& b, const Bytes& more) { b.insert (b.end(), more.begin(), more.end()); }

// One chunk; `claimedSize` overrides the size field (a lie), the body is what follows.
inline Bytes chunk (const char* id, const Bytes& body, bool bigEndian = false, std::int64_t claimedSize = -1)
{
    Bytes b;
    tag (b, id);
    const auto size = (std::uint64_t) (claimedSize >= 0 ? claimedSize : (std::int64_t) body.size());
    bigEndian ? be (b, size, 4) : le (b, size, 4);
    append (b, body);
    if (body.size() % 2 == 1 && claimedSize < 0)
        b.push_back (0);
    return b;
}

inline Bytes textBody (const std::string& s) { return Bytes (s.begin(), s.end()); }

struct WavFmt
{
    int formatCode = 1, channels = 1, rate = 48000, blockAlign = 2, bits = 16;
    int validBits = 0; // > 0: WAVE_FORMAT_EXTENSIBLE with this many valid bits
};

inline Bytes fmtBody (const WavFmt& f)
{
    Bytes b;
    le (b, f.validBits > 0 ? 0xFFFE : (unsigned) f.formatCode, 2);
    le (b, (unsigned) f.channels, 2);
    le (b, (unsigned) f.rate, 4);
    le (b, (unsigned) (f.rate * f.blockAlign), 4);
    le (b, (unsigned) f.blockAlign, 2);
    le (b, (unsigned) f.bits, 2);
    if (f.validBits > 0)
    {
        le (b, 22, 2);
        le (b, (unsigned) f.validBits, 2);
        le (b, 0, 4);
        le (b, (unsigned) f.formatCode, 2);
        const unsigned char tail[] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
        b.insert (b.end(), tail, tail + sizeof tail);
    }
    return b;
}

// RIFF WAVE from its chunks.
inline Bytes riff (const std::vector<Bytes>& chunks)
{
    Bytes body;
    tag (body, "WAVE");
    for (const auto& c : chunks)
        append (body, c);
    Bytes b;
    tag (b, "RIFF");
    le (b, body.size(), 4);
    append (b, body);
    return b;
}

inline Bytes wav (const WavFmt& f, const Bytes& data, std::int64_t claimedDataSize = -1, const std::vector<Bytes>& before = {})
{
    std::vector<Bytes> chunks { chunk ("fmt ", fmtBody (f)) };
    chunks.insert (chunks.end(), before.begin(), before.end());
    chunks.push_back (chunk ("data", data, false, claimedDataSize));
    return riff (chunks);
}

// RF64 WAVE: the data chunk's size field is 0xFFFFFFFF and the ds64 chunk before it holds the
// real size. `extra` chunks follow the data chunk.
inline Bytes rf64 (const WavFmt& f, const Bytes& data, std::uint64_t ds64DataSize, const std::vector<Bytes>& extra = {})
{
    Bytes ds64;
    le (ds64, 0, 8); // the RIFF size, not read
    le (ds64, ds64DataSize, 8);
    le (ds64, 0, 8); // the sample count, not read
    le (ds64, 0, 4); // no table
    std::vector<Bytes> chunks { chunk ("ds64", ds64), chunk ("fmt ", fmtBody (f)), chunk ("data", data, false, 0xFFFFFFFF) };
    chunks.insert (chunks.end(), extra.begin(), extra.end());
    auto b = riff (chunks);
    std::copy_n ("RF64", 4, b.begin());
    std::fill_n (b.begin() + 4, 4, 0xFF);
    return b;
}

// The 80-bit extended float of an AIFF sample rate (whole numbers only).
inline Bytes extendedRate (std::uint32_t rate)
{
    int exponent = 31;
    std::uint64_t mantissa = rate;
    while ((mantissa & 0x80000000u) == 0) { mantissa <<= 1; --exponent; }
    Bytes b;
    be (b, (std::uint64_t) (16383 + exponent), 2);
    be (b, mantissa << 32, 8);
    return b;
}

inline Bytes commBody (int channels, std::uint32_t frames, int bits, std::uint32_t rate, const char* compression = nullptr)
{
    Bytes comm;
    be (comm, (unsigned) channels, 2);
    be (comm, frames, 4);
    be (comm, (unsigned) bits, 2);
    append (comm, extendedRate (rate));
    if (compression != nullptr)
    {
        tag (comm, compression);
        comm.push_back (0);
        comm.push_back (0);
    }
    return comm;
}

// An SSND chunk's body: no offset, no block size, then the samples.
inline Bytes ssndBody (const Bytes& sound)
{
    Bytes ssnd;
    be (ssnd, 0, 4);
    be (ssnd, 0, 4);
    append (ssnd, sound);
    return ssnd;
}

// FORM AIFF or AIFC from its chunks.
inline Bytes form (const char* type, const std::vector<Bytes>& chunks)
{
    Bytes body;
    tag (body, type);
    for (const auto& c : chunks)
        append (body, c);
    Bytes b;
    tag (b, "FORM");
    be (b, body.size(), 4);
    append (b, body);
    return b;
}

inline Bytes aiff (int channels, std::uint32_t frames, int bits, std::uint32_t rate, const Bytes& sound, const char* compression = nullptr,
                   std::int64_t claimedSoundSize = -1)
{
    return form (compression != nullptr ? "AIFC" : "AIFF",
                 { chunk ("COMM", commBody (channels, frames, bits, rate, compression), true),
                   chunk ("SSND", ssndBody (sound), true, claimedSoundSize >= 0 ? claimedSoundSize + 8 : -1) });
}

// A FLAC file made by JUCE's writer (and so libFLAC's encoder).
inline Bytes flac (const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    juce::MemoryBlock block;
    {
        juce::FlacAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (block, false), rate, (unsigned) audio.getNumChannels(), bits, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    } // the writer finishes the stream and rewrites STREAMINFO as it goes
    const auto* data = static_cast<const unsigned char*> (block.getData());
    return Bytes (data, data + block.getSize());
}

// STREAMINFO sits right after "fLaC" and its 4-byte block header.
constexpr size_t kStreamInfo = 8;

inline void setFlacTotal (Bytes& b, std::uint64_t total)
{
    b[kStreamInfo + 13] = (unsigned char) ((b[kStreamInfo + 13] & 0xF0) | ((total >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i)
        b[kStreamInfo + 14 + (size_t) i] = (unsigned char) (total >> (24 - 8 * i));
}

inline void setFlacBits (Bytes& b, int bits)
{
    const auto code = (unsigned) (bits - 1);
    b[kStreamInfo + 12] = (unsigned char) ((b[kStreamInfo + 12] & 0xFE) | (code >> 4));
    b[kStreamInfo + 13] = (unsigned char) ((b[kStreamInfo + 13] & 0x0F) | ((code & 0x0F) << 4));
}

} // namespace audiobytes
