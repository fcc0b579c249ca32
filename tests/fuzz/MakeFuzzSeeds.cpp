// Writes the starting inputs of the audio file, manifest and feedback reply fuzzers: small valid
// files of each kind the readers take, so the fuzzers start from the structures they must accept.
// Usage: zd9_fuzz_seeds <output folder>   (writes audio/, manifest/ and reply/ below it)
#include "support/AudioFileBytes.h"
#include "feedback/HmacSha256.h"

#include <juce_events/juce_events.h>

#include <iostream>

using namespace audiobytes;

namespace
{
// Writes raw bytes as one seed file, replacing any file of that name left by an earlier run.
void save (const juce::File& folder, const char* name, const Bytes& bytes)
{
    // Called for every seed, so the kind's folder exists before its first file; later calls find
    // it already there.
    folder.createDirectory();
    folder.getChildFile (name).replaceWithData (bytes.data(), bytes.size());
}

// Text seeds go out without a byte-order mark, so the first byte a fuzzer reads is the text's own.
void saveText (const juce::File& folder, const char* name, const juce::String& text)
{
    folder.createDirectory();
    folder.getChildFile (name).replaceWithText (text, false, false, "\n");
}

// Deterministic sample bytes: frames times channels values, each derived from its index and masked
// to 16 bits, so every run writes the same seeds and they are not all one value.
Bytes pcm16 (int frames, int channels)
{
    Bytes data;
    for (int i = 0; i < frames * channels; ++i)
        le (data, (std::uint64_t) (((unsigned) i * 2654435761u) >> 20) & 0xffffu, 2);
    return data;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: zd9_fuzz_seeds <output folder>\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juceInit;
    // A relative folder is taken from the working directory; an absolute one stands as given.
    const auto root = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto audio = root.getChildFile ("audio"), manifest = root.getChildFile ("manifest"), reply = root.getChildFile ("reply");

    save (audio, "pcm16-stereo.wav", wav ({ 1, 2, 48000, 4, 16 }, pcm16 (64, 2)));
    save (audio, "pcm12.wav", wav ({ 1, 1, 44100, 2, 12 }, pcm16 (64, 1)));
    save (audio, "pcm24-extensible.wav", wav ({ 1, 1, 96000, 4, 32, 24 }, pcm16 (64, 2)));
    save (audio, "float32.wav", wav ({ 3, 1, 48000, 4, 32 }, Bytes (256, 0)));
    save (audio, "with-metadata.wav", wav ({ 1, 1, 48000, 2, 16 }, pcm16 (32, 1), -1,
                                             { chunk ("bext", Bytes (40, 0x41)), chunk ("iXML", textBody ("<a><b/></a>")) }));
    save (audio, "rf64.wav", rf64 ({ 1, 1, 48000, 2, 16 }, pcm16 (64, 1), 128, { chunk ("LIST", textBody ("INFOISFT")) }));
    save (audio, "pcm16.aiff", aiff (1, 64, 16, 44100, Bytes (128, 1)));
    save (audio, "sowt.aifc", aiff (2, 32, 16, 48000, pcm16 (32, 2), "sowt"));
    save (audio, "fl32.aifc", aiff (1, 16, 32, 48000, Bytes (64, 0), "fl32"));
    // A 1000-frame stereo sine at 0.3 peak, the channels one radian apart, so the FLAC encoder
    // gets two differing channels of real signal rather than silence.
    juce::AudioBuffer<float> tone (2, 1000);
    for (int i = 0; i < 1000; ++i)
        for (int ch = 0; ch < 2; ++ch)
            tone.setSample (ch, i, 0.3f * std::sin (0.05f * (float) i + (float) ch));
    save (audio, "pcm16.flac", flac (tone, 48000.0, 16));
    save (audio, "pcm24.flac", flac (tone, 44100.0, 24));

    // The manifest seeds cover a bare two-column file, every column with a quoted input holding a
    // comma, and a report line in JSON Lines form.
    saveText (manifest, "plain.csv", "input,output\na.wav,out/a.wav\nb.flac,out/b.flac\n");
    saveText (manifest, "every-column.csv", "input,output,noise,learn,state,set\r\n"
                                             "\"tapes/t 1, side A.wav\",cleaned/t1.wav,,0:8,,outputGain=-3;eq1En=1\r\n"
                                             "t2.aiff,cleaned/t2.aiff,noise.wav,,learnt.zd9state,\r\n");
    saveText (manifest, "report-line.jsonl", "{\"input\":\"/a.wav\",\"output\":\"/b.wav\",\"status\":\"ok\",\"error\":null,"
                                              "\"duration_seconds\":3.0,\"channels\":2,\"input_sha256\":\"00\"}");

    // The same 64-character key the reply fuzzer's second call checks with, so these signed seeds
    // pass its signature check and reach the reader's code beyond it.
    const juce::String key ("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    // The signature is the hex HMAC-SHA256 of status, message and user joined with "|", the same
    // fields written beside it.
    const auto signedReply = [&key] (const juce::String& status, const juce::String& message, const juce::String& user)
    {
        return "{\"status\":\"" + status + "\",\"message\":\"" + message + "\",\"user\":\"" + user + "\",\"signature\":\""
             + hmacSha256Hex (key, status + "|" + message + "|" + user) + "\"}";
    };
    saveText (reply, "ok", juce::String::charToString ('\0') + signedReply ("ok", "stored", "0123456789abcdef"));
    // A reply seed's first character picks its HTTP status through the fuzzer's table at byte mod
    // 8: '\x06' gives 500 and '\x05' gives 429.
    saveText (reply, "db-error", juce::String::charToString ('\x06') + signedReply ("error", "db_error", ""));
    // Carries no signature field, so the path for an unsigned refusal is seeded too.
    saveText (reply, "rate-limited", juce::String::charToString ('\x05') + "{\"status\":\"error\",\"message\":\"rate_limited\"}");

    std::cout << "fuzzer seeds written to " << root.getFullPathName() << '\n';
    return 0;
}
