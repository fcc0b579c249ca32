// Audio files as outside input: hand-made headers that lie, damaged and cut files, metadata that
// would hang or crash a parser, and streams that fail part-way.
#include "support/AudioFileBytes.h"
#include "support/Signals.h"
#include "tools/render/formats/AudioFileIO.h"
#include "tools/render/formats/PcmReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace audiobytes;

namespace
{
std::unique_ptr<juce::InputStream> streamOf (const Bytes& b)
{
    // The third argument makes the stream keep its own copy of the bytes, which is needed because
    // callers pass temporary byte vectors while the reader, which owns the stream, goes on reading
    // it afterwards.
    return std::make_unique<juce::MemoryInputStream> (b.data(), b.size(), true);
}

struct Opened
{
    // Null when opening failed, in which case error holds the reason; the tests expect every such
    // message to begin with the quoted name 'fixture'.
    std::unique_ptr<AudioFileIO::Reader> reader;
    juce::String error;
};

Opened openBytes (const Bytes& b)
{
    Opened o;
    o.reader = AudioFileIO::Reader::open (streamOf (b), "fixture", o.error);
    return o;
}

// A stream that fails after `goodBytes` as a disk with a bad sector does: reads return nothing
// although the end has not been reached.
class FailingStream final : public juce::InputStream
{
public:
    // Like streamOf, the inner stream copies the bytes. Only read is limited, and every other
    // call, isExhausted included, reports the full stream, so the reader can learn of the failure
    // only from a short read.
    FailingStream (const Bytes& b, juce::int64 good) : inner (b.data(), b.size(), true), goodBytes (good) {}

    juce::int64 getTotalLength() override { return inner.getTotalLength(); }
    bool isExhausted() override { return inner.isExhausted(); }
    juce::int64 getPosition() override { return inner.getPosition(); }
    bool setPosition (juce::int64 p) override { return inner.setPosition (p); }
    // Allows at most the bytes left before goodBytes. With goodBytes 1000, position 900 and a
    // 4096-byte request, 100 bytes are read. From position 1000 on, or past it where the
    // difference turns negative and is clamped to 0, every read returns 0 while isExhausted still
    // says false.
    int read (void* dest, int bytes) override
    {
        const auto allowed = (int) juce::jlimit<juce::int64> (0, bytes, goodBytes - inner.getPosition());
        return allowed > 0 ? inner.read (dest, allowed) : 0;
    }

private:
    juce::MemoryInputStream inner;
    juce::int64 goodBytes;
};

std::vector<float> readChannel (AudioFileIO::Reader& reader, int channel)
{
    // Reads every frame from the file's start into one buffer of the file's channel count. EXPECT
    // rather than ASSERT lets the helper still return a vector, so a failed read shows up as this
    // failure plus whatever mismatch follows.
    juce::AudioBuffer<float> buffer (reader.numChannels(), reader.length());
    EXPECT_TRUE (reader.read (buffer, 0, 0, reader.length())) << reader.error();
    return { buffer.getReadPointer (channel), buffer.getReadPointer (channel) + buffer.getNumSamples() };
}

// Interleaved frames of a sine with amplitude 8000 (about a quarter of 16-bit full scale),
// advancing 0.05 radians per frame, with each channel shifted by one radian. The casts keep the
// int16 two's complement pattern in the low 16 bits of the value handed on with a width of 2.
Bytes sixteenBitSine (int frames, int channels)
{
    Bytes data;
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            le (data, (std::uint64_t) (std::uint16_t) (std::int16_t) std::lround (8000.0 * std::sin (0.05 * i + ch)), 2);
    return data;
}

juce::AudioBuffer<float> noiseBuffer (int channels, int frames)
{
    juce::AudioBuffer<float> audio (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
    {
        // Channel ch is filled from signals::whiteNoise with ch + 1 as its third argument, so no
        // two channels come from the same call.
        const auto noise = signals::whiteNoise (frames, 0.3f, ch + 1);
        audio.copyFrom (ch, 0, noise.data(), frames);
    }
    return audio;
}

Bytes floatBits (float f, bool bigEndian)
{
    // memcpy takes the float's IEEE bit pattern without reinterpreting pointers. bigEndian picks
    // the byte order, because AIFF-C 'fl32' data is big-endian and WAV float data little-endian.
    std::uint32_t word;
    std::memcpy (&word, &f, 4);
    Bytes b;
    bigEndian ? be (b, word, 4) : le (b, word, 4);
    return b;
}

Bytes doubleBits (double d)
{
    // The double's 64-bit pattern in WAV's little-endian order, for the 64-bit float case.
    std::uint64_t word;
    std::memcpy (&word, &d, 8);
    Bytes b;
    le (b, word, 8);
    return b;
}

Bytes bytesOf (std::initializer_list<unsigned> values)
{
    // Each value keeps only its low 8 bits, so the cases can be written as plain hex literals.
    Bytes b;
    for (auto v : values)
        b.push_back ((unsigned char) v);
    return b;
}
} // namespace

// Depths that are not a multiple of eight sit at the top of whole-byte containers in both formats;
// 8-bit WAV is unsigned, 8-bit AIFF signed. Every case has a known value per sample.
TEST (AudioFileReading, DecodesEveryDepthTheFormatsDefineExactly)
{
    // One file per case, with the depth and float flag the reader must report and every sample it
    // must decode on channel 0, compared exactly.
    struct Case
    {
        const char* what;
        Bytes file;
        int bits;
        bool floatingPoint;
        std::vector<float> channel0;
    };
    // Expected values are the whole container scaled by its full range, so padding bits below the
    // depth count as zeros. In the 12-bit case, 0xF0 0x7F is 0x7FF0 = 32752 over 32768, 0x00 0x80
    // is -32768 giving -1, and 0x10 0x00 is 16. In 20 bits, 00 00 40 is 0x400000, half of 2^23.
    // Unsigned 8-bit subtracts 128 (0xFF gives 127/128, 0x00 gives -1). Channel 0 of the 4-bit
    // stereo case is bytes 0 and 2, so 0xF0 gives 112/128 = 0.875. In AIFF, 0x80 is -128, so -1.
    const Case cases[] = {
        { "12-bit WAV in 16-bit containers", wav ({ 1, 1, 48000, 2, 12 }, bytesOf ({ 0xF0, 0x7F, 0x00, 0x80, 0x10, 0x00 })), 12, false,
          { 32752.0f / 32768.0f, -1.0f, 16.0f / 32768.0f } },
        { "20-bit WAV in 24-bit containers", wav ({ 1, 1, 48000, 3, 20 }, bytesOf ({ 0x00, 0x00, 0x40, 0xF0, 0xFF, 0xFF })), 20, false,
          { 0.5f, -16.0f / 8388608.0f } },
        { "4-bit stereo WAV, unsigned in bytes", wav ({ 1, 2, 48000, 2, 4 }, bytesOf ({ 0xF0, 0x00, 0x80, 0x80 })), 4, false,
          { 0.875f, 0.0f } },
        { "7-bit WAV", wav ({ 1, 1, 48000, 1, 7 }, bytesOf ({ 0x00, 0xFE })), 7, false, { -1.0f, 126.0f / 128.0f - 1.0f + 1.0f - 0.0f } },
        { "8-bit WAV", wav ({ 1, 1, 48000, 1, 8 }, bytesOf ({ 0xFF, 0x80, 0x00 })), 8, false, { 127.0f / 128.0f, 0.0f, -1.0f } },
        { "24 valid bits in 32 (extensible)", wav ({ 1, 1, 48000, 4, 32, 24 }, bytesOf ({ 0x00, 0x00, 0x00, 0xC0 })), 24, false, { -0.5f } },
        { "32-bit float WAV", wav ({ 3, 1, 48000, 4, 32 }, floatBits (0.25f, false)), 32, true, { 0.25f } },
        { "64-bit float WAV", wav ({ 3, 1, 48000, 8, 64 }, doubleBits (-0.375)), 64, true, { -0.375f } },
        { "16-bit AIFF", aiff (1, 2, 16, 44100, bytesOf ({ 0x40, 0x00, 0xC0, 0x00 })), 16, false, { 0.5f, -0.5f } },
        { "12-bit AIFF", aiff (1, 1, 12, 44100, bytesOf ({ 0x7F, 0xF0 })), 12, false, { 32752.0f / 32768.0f } },
        { "8-bit AIFF is signed", aiff (1, 2, 8, 44100, bytesOf ({ 0x80, 0x40 })), 8, false, { -1.0f, 0.5f } },
        { "little-endian AIFF-C", aiff (1, 1, 16, 44100, bytesOf ({ 0x00, 0x40 }), "sowt"), 16, false, { 0.5f } },
        { "float AIFF-C", aiff (1, 1, 32, 44100, floatBits (-0.25f, true), "fl32"), 32, true, { -0.25f } },
    };

    for (const auto& c : cases)
    {
        auto opened = openBytes (c.file);
        // ASSERT_NE leaves the whole test at the first case that fails to open, since the checks
        // below would dereference a null reader.
        ASSERT_NE (opened.reader, nullptr) << c.what << ": " << opened.error;
        EXPECT_EQ (opened.reader->format().bitsPerSample, c.bits) << c.what;
        EXPECT_EQ (opened.reader->format().floatingPoint, c.floatingPoint) << c.what;
        // length() counts frames, so it must equal the number of expected channel 0 values.
        EXPECT_EQ (opened.reader->length(), (int) c.channel0.size()) << c.what;
        EXPECT_EQ (readChannel (*opened.reader, 0), c.channel0) << c.what;
    }
}

TEST (AudioFileReading, RefusesWhatTheFormatsDoNotDefineClearly)
{
    // 100 mono frames of 16-bit samples, 200 bytes, reused wherever a case needs audio bytes
    // behind a faulty header.
    const auto sine = sixteenBitSine (100, 1);
    struct Case
    {
        const char* what;
        Bytes file;
        const char* message;
    };
    // In the AIFF rate case, offset 28 is where COMM's 80-bit extended sample rate begins: 12
    // bytes of FORM header, 8 of chunk header, then 2 + 4 + 2 bytes of channels, frames and bits.
    // Writing 0x7FFF sets every bit of its exponent field, which marks an infinity or NaN.
    const Case cases[] = {
        { "float tag on 16-bit integers", wav ({ 3, 1, 48000, 2, 16 }, sine), "16-bit floating-point samples" },
        { "float tag on 24-bit integers", wav ({ 3, 1, 48000, 3, 24 }, Bytes (300)), "24-bit floating-point samples" },
        { "ADPCM", wav ({ 2, 1, 48000, 2, 16 }, sine), "compressed audio (WAV format code 0x0002)" },
        { "40-bit integers", wav ({ 1, 1, 48000, 5, 40 }, Bytes (500)), "does not define" },
        { "frames that split a sample", wav ({ 1, 2, 48000, 3, 12 }, Bytes (300)), "cannot hold whole samples" },
        { "no channels", wav ({ 1, 0, 48000, 2, 16 }, sine), "declares no channels" },
        { "no data chunk", riff ({ chunk ("fmt ", fmtBody ({ 1, 1, 48000, 2, 16 })) }), "no 'data' chunk" },
        { "no fmt chunk", riff ({ chunk ("data", sine) }), "no 'fmt ' chunk" },
        { "empty data chunk", wav ({ 1, 1, 48000, 2, 16 }, {}), "holds no audio" },
        { "AIFF of 0 frames", aiff (1, 0, 16, 44100, {}), "holds no audio" },
        { "mu-law AIFF-C", aiff (1, 100, 16, 44100, sine, "ulaw"), "compressed audio (AIFF-C type 'ulaw')" },
        { "AIFF rate that is not a number", [&] { auto f = aiff (1, 100, 16, 44100, sine); f[28] = 0x7F; f[29] = 0xFF; return f; }(),
          "sample rate that is not a number" },
        { "text", textBody ("hello, this is not audio at all"), "is not a WAV, AIFF or FLAC file" },
    };

    for (const auto& c : cases)
    {
        const auto opened = openBytes (c.file);
        EXPECT_EQ (opened.reader, nullptr) << c.what;
        EXPECT_TRUE (opened.error.contains (c.message)) << c.what << ": " << opened.error;
        // Every refusal names the file first, by the display name given to open, in quotes.
        EXPECT_TRUE (opened.error.startsWith ("'fixture' ")) << opened.error;
    }
}

// Metadata is never parsed: chunks that crash or hang an XML parser, and chunks of any size that
// fit the file, are stepped over and the audio reads exactly.
TEST (AudioFileReading, MetadataChunksAreSteppedOverUnread)
{
    // Nesting 26000 levels deep: a parser that recursed once per element would go that deep, so
    // the file reads only if the chunk is stepped over unparsed.
    std::string deep;
    for (int i = 0; i < 26000; ++i)
        deep += "<a>";
    const auto sine = sixteenBitSine (50, 1);
    // Each entry is the set of extra chunks for one file. The 3-byte 'odd ' chunk is followed by a
    // pad byte, so a reader that stepped only 3 bytes would land one byte short of the next chunk
    // header.
    const std::vector<Bytes> metadata[] = {
        { chunk ("iXML", textBody (deep)) },
        { chunk ("axml", textBody (deep)) },
        { chunk ("iXML", textBody ("<a><?p?>t</a>")) },
        { chunk ("bext", Bytes (602, 0x41)), chunk ("LIST", textBody ("INFOISFT")) },
        { chunk ("odd ", Bytes (3, 1)) }, // padded to an even size
    };

    // The same audio with no extra chunks is the reference that every variant must match sample
    // for sample.
    const auto plain = openBytes (wav ({ 1, 1, 48000, 2, 16 }, sine));
    ASSERT_NE (plain.reader, nullptr);
    const auto expected = readChannel (*plain.reader, 0);
    for (const auto& chunks : metadata)
    {
        const auto opened = openBytes (wav ({ 1, 1, 48000, 2, 16 }, sine, -1, chunks));
        ASSERT_NE (opened.reader, nullptr) << opened.error;
        EXPECT_EQ (readChannel (*opened.reader, 0), expected);
    }

    // After the audio, too: a chunk cut short there (a tag written but not its body) costs nothing.
    const auto cut = chunk ("LIST", textBody ("INFO"), false, 100000);
    // Here the chunk order is spelled out, so the format and audio chunks come first and the cut
    // chunk last; it declares 100000 bytes but holds only its short body.
    const std::pair<const char*, Bytes> after[] = {
        { "WAV", riff ({ chunk ("fmt ", fmtBody ({ 1, 1, 48000, 2, 16 })), chunk ("data", sine), chunk ("bext", Bytes (602)), cut }) },
        { "RF64, past its 64-bit data size", rf64 ({ 1, 1, 48000, 2, 16 }, sine, sine.size(), { chunk ("iXML", textBody (deep)), cut }) },
        { "AIFF", [&] {
              // AIFF samples are big-endian, so each byte pair of the little-endian sine is
              // swapped to give the same 50 values as the WAV reference.
              Bytes bigEndian;
              for (size_t i = 0; i < sine.size(); i += 2)
                  bigEndian.insert (bigEndian.end(), { sine[i + 1], sine[i] });
              return form ("AIFF", { chunk ("COMM", commBody (1, 50, 16, 48000), true), chunk ("SSND", ssndBody (bigEndian), true),
                                     chunk ("ANNO", textBody ("side A"), true), chunk ("APPL", {}, true, 100000) });
          }() },
    };
    for (const auto& [what, file] : after)
    {
        const auto opened = openBytes (file);
        ASSERT_NE (opened.reader, nullptr) << what << ": " << opened.error;
        EXPECT_EQ (readChannel (*opened.reader, 0), expected) << what;
    }
}

// A second chunk of those that say where the audio is or how it is coded leaves it unclear which
// is meant: the file is refused rather than read by whichever came first or last.
TEST (AudioFileReading, TwoChunksOfTheAudioOrItsFormatAreRefused)
{
    const auto fmt = chunk ("fmt ", fmtBody ({ 1, 1, 48000, 2, 16 }));
    const auto otherFmt = chunk ("fmt ", fmtBody ({ 1, 1, 44100, 2, 16 }));
    const auto data = chunk ("data", sixteenBitSine (100, 1)), otherData = chunk ("data", Bytes (200));
    const auto comm = chunk ("COMM", commBody (1, 100, 16, 48000), true);
    const auto ssnd = chunk ("SSND", ssndBody (Bytes (200)), true);
    struct Case
    {
        const char* what;
        Bytes file;
        const char* message;
    };
    // Offsets count from the file's start. After the 12-byte RIFF header, a 'fmt ' chunk takes 24
    // bytes and a 'data' chunk 208 (8 of header, 200 of samples). So in data, data, fmt the second
    // data starts at 12 + 208 = 220, and after a fmt at 12 and a data at 36 the next chunk starts
    // at 244. In the AIFF files COMM takes 26 bytes and SSND 216, putting them at 38 and 38 + 216
    // = 254.
    const Case cases[] = {
        { "data, data, fmt", riff ({ data, otherData, fmt }), "has two 'data' chunks (at bytes 12 and 220)" },
        { "fmt, data, data", riff ({ fmt, data, otherData }), "has two 'data' chunks (at bytes 36 and 244)" },
        { "fmt, fmt, data", riff ({ fmt, otherFmt, data }), "has two 'fmt ' chunks (at bytes 12 and 36)" },
        { "fmt, data, fmt", riff ({ fmt, data, otherFmt }), "has two 'fmt ' chunks (at bytes 12 and 244)" },
        { "RF64 with a data chunk past its 64-bit data size", rf64 ({ 1, 1, 48000, 2, 16 }, Bytes (200), 200, { otherData }),
          "has two 'data' chunks" },
        { "RF64 with a second ds64", rf64 ({ 1, 1, 48000, 2, 16 }, Bytes (200), 200, { chunk ("ds64", Bytes (28)) }),
          "has two 'ds64' chunks" },
        { "AIFF COMM, COMM, SSND", form ("AIFF", { comm, chunk ("COMM", commBody (1, 100, 16, 44100), true), ssnd }),
          "has two 'COMM' chunks (at bytes 12 and 38)" },
        { "AIFF COMM, SSND, SSND", form ("AIFF", { comm, ssnd, ssnd }), "has two 'SSND' chunks (at bytes 38 and 254)" },
    };

    for (const auto& c : cases)
    {
        const auto opened = openBytes (c.file);
        EXPECT_EQ (opened.reader, nullptr) << c.what;
        EXPECT_TRUE (opened.error.contains (c.message)) << c.what << ": " << opened.error;
    }
}

// No size read from a file is trusted past what the file holds, and a file that promises more
// audio than it has fails, naming both lengths, rather than reading as silence.
TEST (AudioFileReading, SizesAndLengthsBeyondTheFileAreRefused)
{
    // 4000 mono frames of 16-bit samples, 8000 bytes: the '8 KB' of the case names.
    const auto sine = sixteenBitSine (4000, 1);
    struct Case
    {
        const char* what;
        Bytes file;
        const char* message;
    };
    // Promised samples are the data size over the sample size. 48000 × 227 × 2 bytes is 21792000;
    // over 2 bytes that is 10896000 samples, 227.00 s at 48 kHz, against 4000 held, 0.08 s.
    // 0xFFFFFFFF over 2 rounds down to 2147483647. The RF64 cases use 8-bit samples, so byte
    // counts are sample counts, and 44101 against 44100 both print as 1.00 s at 44.1 kHz.
    const Case cases[] = {
        { "bext claiming 2 GB", wav ({ 1, 1, 48000, 2, 16 }, sine, -1, { chunk ("bext", Bytes (100), false, 0x7FFFFFFF) }),
          "ends inside its 'bext' chunk, which claims 2147483647 bytes" },
        { "data size 0xFFFFFFFF", wav ({ 1, 1, 48000, 2, 16 }, sine, 0xFFFFFFFF), "is truncated: its header promises 2147483647 samples" },
        { "227 s in 8 KB", wav ({ 1, 1, 48000, 2, 16 }, sine, 48000LL * 227 * 2),
          "is truncated: its header promises 10896000 samples (227.00 s) but the file holds 4000 (0.08 s)" },
        { "AIFF with huge COMM frames", aiff (1, 0x7FFFFFFF, 16, 48000, sine), "is truncated: its 'COMM' chunk promises 2147483647 samples" },
        { "AIFF with its sound cut", [&] { auto f = aiff (1, 4000, 16, 48000, sine); f.resize (f.size() - 1000); return f; }(),
          "is truncated" },
        { "WAV with its data cut", [&] { auto f = wav ({ 1, 1, 48000, 2, 16 }, sine); f.resize (f.size() / 2); return f; }(),
          "is truncated: its header promises 4000 samples" },
        // 64-bit sizes are compared as they are: one that would turn negative as a signed number is
        // still more than the file holds.
        { "RF64 whose ds64 says 2^64 - 256 bytes", rf64 ({ 1, 1, 44100, 1, 8 }, Bytes (44100, 0x80), 0xFFFFFFFFFFFFFF00ull),
          "is truncated: its header promises 18446744073709551360 samples" },
        { "RF64 whose ds64 says 2^63 bytes", rf64 ({ 1, 1, 44100, 1, 8 }, Bytes (44100, 0x80), 1ull << 63),
          "is truncated: its header promises 9223372036854775808 samples" },
        { "RF64 whose ds64 says a byte more than it holds", rf64 ({ 1, 1, 44100, 1, 8 }, Bytes (44100, 0x80), 44101),
          "is truncated: its header promises 44101 samples (1.00 s) but the file holds 44100 (1.00 s)" },
    };

    for (const auto& c : cases)
    {
        const auto opened = openBytes (c.file);
        EXPECT_EQ (opened.reader, nullptr) << c.what;
        EXPECT_TRUE (opened.error.contains (c.message)) << c.what << ": " << opened.error;
    }
}

// A FLAC file is as long as its frames, which must agree with STREAMINFO and its MD5 signature.
TEST (AudioFileReading, FlacIsAsLongAsItsFramesAndAgreesWithItsStreamInfo)
{
    const auto audio = noiseBuffer (2, 20000);
    const auto good = flac (audio, 48000.0, 16);

    // The noise round-trips through 16-bit FLAC. Each checked point, every 997th sample, may
    // differ from the float source by at most one 16-bit step, 1/32768.
    const auto opened = openBytes (good);
    ASSERT_NE (opened.reader, nullptr) << opened.error;
    EXPECT_EQ (opened.reader->length(), 20000);
    EXPECT_EQ (opened.reader->format().bitsPerSample, 16);
    const auto left = readChannel (*opened.reader, 0);
    for (int i = 0; i < 20000; i += 997)
        EXPECT_NEAR (left[(size_t) i], audio.getSample (0, i), 1.0 / 32768.0) << i;

    struct Case
    {
        const char* what;
        Bytes file;
        const char* message;
    };
    // An empty message matches any error, since every string contains the empty string. So for
    // those two cases only the refusal and the non-empty check below count. 0x7FFEFFFF is the
    // 2147418111 the first message names.
    const Case cases[] = {
        { "total 0x7FFEFFFF", [&] { auto f = good; setFlacTotal (f, 0x7FFEFFFF); return f; }(),
          "is truncated: its STREAMINFO promises 2147418111 samples" },
        { "total smaller than the frames", [&] { auto f = good; setFlacTotal (f, 100); return f; }(),
          "holds 20000 samples where its STREAMINFO says 100" },
        { "cut in the middle", [&] { auto f = good; f.resize (f.size() / 2); return f; }(), "" },
        { "24 bits declared over 16-bit frames", [&] { auto f = good; setFlacBits (f, 24); return f; }(), "" },
        { "a damaged byte in the audio", [&] { auto f = good; f[f.size() / 2] ^= 0x55; return f; }(), "is damaged" },
    };
    for (const auto& c : cases)
    {
        const auto bad = openBytes (c.file);
        EXPECT_EQ (bad.reader, nullptr) << c.what;
        EXPECT_TRUE (bad.error.contains (c.message)) << c.what << ": " << bad.error;
        EXPECT_FALSE (bad.error.isEmpty()) << c.what;
    }

    // A stream whose length was unknown when it was written reads to its real end.
    auto unknownTotal = good;
    // In FLAC's STREAMINFO a total of 0 means the count is unknown, so the reader must count the
    // frames itself and still find 20000.
    setFlacTotal (unknownTotal, 0);
    const auto unknown = openBytes (unknownTotal);
    ASSERT_NE (unknown.reader, nullptr) << unknown.error;
    EXPECT_EQ (unknown.reader->length(), 20000);
}

// A read error fails the read (or the opening, for FLAC, which is decoded through when opened):
// never silence in place of the unread audio, and never a loop.
TEST (AudioFileReading, ReadErrorsFailTheFile)
{
    const auto audio = noiseBuffer (2, 20000);
    // 20000 stereo frames of 16-bit PCM, 80000 bytes, for the WAV and AIFF files; the FLAC file
    // encodes the separate noise buffer.
    const auto pcm = sixteenBitSine (20000, 2);
    const std::pair<const char*, Bytes> files[] = {
        { "WAV", wav ({ 1, 2, 48000, 4, 16 }, pcm) },
        { "AIFF", aiff (2, 20000, 16, 48000, pcm) },
        { "FLAC", flac (audio, 48000.0, 16) },
    };

    for (const auto& [what, file] : files)
    {
        juce::String error;
        // Only the first half of each file is readable. Either path is accepted for any format: a
        // null reader must leave 'read error' in error, and an opened one must fail its read and
        // report the same.
        auto reader = AudioFileIO::Reader::open (std::make_unique<FailingStream> (file, (juce::int64) file.size() / 2), "fixture", error);
        if (reader != nullptr)
        {
            juce::AudioBuffer<float> buffer (2, reader->length());
            EXPECT_FALSE (reader->read (buffer, 0, 0, reader->length())) << what;
            error = reader->error();
        }
        EXPECT_TRUE (error.contains ("read error")) << what << ": " << error;
    }
}

// Reading on after a seek (the learn range first, then the whole file) gives the same samples.
TEST (AudioFileReading, FlacReadsTheSameInAnyOrder)
{
    const auto audio = noiseBuffer (1, 50000);
    const auto opened = openBytes (flac (audio, 44100.0, 24));
    ASSERT_NE (opened.reader, nullptr) << opened.error;
    // 50000 mono samples through 24-bit FLAC; the whole channel, read once in order, is the
    // reference for every piece.
    const auto whole = readChannel (*opened.reader, 0);

    juce::AudioBuffer<float> piece (1, 7000);
    // Starts go back and forth, so some reads need a backward seek; 43000 + 7000 ends exactly on
    // the last sample.
    for (const auto start : { 31000, 123, 0, 43000, 4096 })
    {
        ASSERT_TRUE (opened.reader->read (piece, 0, start, 7000)) << opened.reader->error();
        for (int i = 0; i < 7000; ++i)
            ASSERT_EQ (piece.getSample (0, i), whole[(size_t) (start + i)]) << start << " + " << i;
    }
}

// The bulk decoder against the plain one, for every container the formats define, both byte
// orders, interleaved with other channels (a stride wider than the container) and runs of many
// lengths, over random bytes: every bit pattern decodes to the same float.
TEST (AudioFileReading, BulkDecodingIsTheSampleBySampleDecoding)
{
    using AudioFormats::PcmLayout;
    using AudioFormats::PcmReader;
    struct Container { PcmLayout::Encoding encoding; int bytes; };
    // The seven pairs of encoding and width tried here, from one to eight bytes.
    const Container containers[] = {
        { PcmLayout::Encoding::unsignedInt, 1 }, { PcmLayout::Encoding::signedInt, 1 },
        { PcmLayout::Encoding::signedInt, 2 },   { PcmLayout::Encoding::signedInt, 3 },
        { PcmLayout::Encoding::signedInt, 4 },   { PcmLayout::Encoding::floatingPoint, 4 },
        { PcmLayout::Encoding::floatingPoint, 8 },
    };

    // A fixed seed gives the same bytes on every run, so a failure repeats.
    juce::Random random (7);
    for (const auto& container : containers)
        for (const auto bigEndian : { false, true })
            for (const auto channels : { 1, 2, 3 })
                for (const auto count : { 0, 1, 2, 3, 7, 64, 1000 })
                {
                    PcmLayout layout;
                    layout.encoding = container.encoding;
                    layout.bigEndian = bigEndian;
                    layout.bytesPerSample = container.bytes;

                    // Only one channel is decoded: its samples sit stride bytes apart, with the
                    // other channels' random bytes between them. The extra byte keeps the buffer
                    // non-empty when count is 0.
                    const auto stride = channels * container.bytes;
                    std::vector<unsigned char> bytes ((size_t) (stride * count + 1));
                    for (auto& b : bytes)
                        b = (unsigned char) random.nextInt (256);
                    // Signed zero, the extremes and (for floats) infinities and NaNs are in every run.
                    if (count >= 3)
                    {
                        // The first three samples have every byte set to 0x80, 0xff and 0x7f; in a
                        // 1-byte signed container these are -128, -1 and 127.
                        std::fill_n (bytes.begin(), container.bytes, (unsigned char) 0x80);
                        std::fill_n (bytes.begin() + stride, container.bytes, (unsigned char) 0xff);
                        std::fill_n (bytes.begin() + 2 * stride, container.bytes, (unsigned char) 0x7f);
                    }

                    // Pre-filled with -99, so a sample that decodeRun leaves unwritten shows up as
                    // a mismatch with the plain decoding.
                    std::vector<float> bulk ((size_t) count, -99.0f);
                    PcmReader::decodeRun (bytes.data(), stride, bulk.data(), count, layout);
                    for (int i = 0; i < count; ++i)
                    {
                        const auto plain = PcmReader::decodeSample (bytes.data() + i * stride, layout);
                        // Comparing bit patterns rather than float values tells -0 from +0 and
                        // catches any rounding difference.
                        std::uint32_t a, b;
                        std::memcpy (&a, &bulk[(size_t) i], sizeof a);
                        std::memcpy (&b, &plain, sizeof b);
                        // NaNs compare by being NaN; everything else bit for bit.
                        if (! (std::isnan (plain) && std::isnan (bulk[(size_t) i])))
                        {
                            // ASSERT stops the test at the first mismatch, naming the width, byte
                            // order and sample, instead of reporting up to thousands of failures.
                            ASSERT_EQ (a, b) << container.bytes << " bytes, big-endian " << bigEndian << ", sample " << i;
                        }
                    }
                }
}
