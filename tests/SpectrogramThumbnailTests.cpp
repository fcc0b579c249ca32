// The quality-control page's thumbnails: a spectrogram drawn while a recording streams by once.
#include "support/Pictures.h"
#include "tools/render/report/QualityTaps.h"
#include "tools/render/report/SpectrogramThumbnail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double kRate = 48000.0;

// Stereo: a sine of `hz` at `db` dBFS in both channels for the first `toneSamples`, then silence.
juce::AudioBuffer<float> toneThenSilence (int length, int toneSamples, float hz, float db)
{
    juce::AudioBuffer<float> audio (2, length);
    audio.clear();
    const auto amplitude = juce::Decibels::decibelsToGain (db);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < toneSamples; ++i)
            audio.setSample (ch, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / kRate));
    return audio;
}

SpectrogramThumbnail streamed (const juce::AudioBuffer<float>& audio, int blockSize)
{
    SpectrogramThumbnail thumbnail (kRate, audio.getNumSamples());
    for (int at = 0; at < audio.getNumSamples(); at += blockSize)
        thumbnail.add (audio, at, juce::jmin (blockSize, audio.getNumSamples() - at));
    return thumbnail;
}
} // namespace

TEST (SpectrogramThumbnail, ShowsATonesLevelWhereItIsAndSilenceElsewhere)
{
    const auto audio = toneThenSilence (3 * 48000, 3 * 24000, 1000.0f, -6.0f);
    const auto thumbnail = streamed (audio, 512);
    const auto half = thumbnail.getWidth() / 2;
    for (int column : { 1, half / 2, half - 2 })
    {
        // The mean over the band's rows, of which one holds the tone's peak: about 6 dB under it.
        EXPECT_NEAR (thumbnail.levelDb (column, 900.0f, 1100.0f), -12.0f, 3.0f) << "column " << column;
        EXPECT_LT (thumbnail.levelDb (column, 8000.0f, 12000.0f), -70.0f) << "column " << column;
    }
    for (int column : { half + 2, thumbnail.getWidth() - 1 })
        EXPECT_LT (thumbnail.levelDb (column, 900.0f, 1100.0f), SpectrogramThumbnail::kFloorDb) << "column " << column;
}

TEST (SpectrogramThumbnail, TheBlockSizeDoesNotChangeThePicture)
{
    const auto audio = toneThenSilence (48000 + 123, 30000, 440.0f, -20.0f);
    const auto reference = streamed (audio, 4096).draw();
    for (int blockSize : { 1, 7, 512, 48000 + 123 })
        EXPECT_TRUE (samePicture (streamed (audio, blockSize).draw(), reference)) << "blocks of " << blockSize;
}

TEST (SpectrogramThumbnail, EdgeCasesDrawAPicture)
{
    // Shorter than one frame: every column is drawn from the whole of it.
    const auto tiny = toneThenSilence (100, 100, 1000.0f, -6.0f);
    const auto shortOne = streamed (tiny, 64).draw();
    EXPECT_NE (shortOne.getPixelAt (0, 0), juce::Colour (0xff000000).withAlpha (1.0f)) << "the picture is drawn";

    // A non-finite sample is taken as silence; the levels stay finite.
    auto poisoned = toneThenSilence (48000, 48000, 1000.0f, -6.0f);
    poisoned.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
    poisoned.setSample (1, 2000, std::numeric_limits<float>::infinity());
    const auto thumbnail = streamed (poisoned, 256);
    for (int column = 0; column < thumbnail.getWidth(); ++column)
        ASSERT_TRUE (std::isfinite (thumbnail.levelDb (column, 40.0f, 24000.0f))) << "column " << column;

    // A stream cut short leaves the columns it never reached black; nothing breaks.
    SpectrogramThumbnail cut (kRate, 96000);
    cut.add (poisoned, 0, 48000);
    const auto picture = cut.draw();
    EXPECT_EQ (picture.getPixelAt (picture.getWidth() - 1, 10).getARGB(), 0xff000000u);

    // Empty, and written as a PNG of the size asked for.
    SpectrogramThumbnail empty (kRate, 0, 120, 40);
    juce::MemoryOutputStream png;
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (empty.draw(), png));
    juce::MemoryInputStream in (png.getData(), png.getDataSize(), false);
    const auto back = juce::PNGImageFormat().decodeImage (in);
    EXPECT_EQ (back.getWidth(), 120);
    EXPECT_EQ (back.getHeight(), 40);
}

// Streams `input` through taps as the renderer does: reads a piece, "processes" it (here: the
// output given, delayed by the latency) and writes what is past the latency.
void tapThrough (QualityTaps& taps, const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int latency, int piece)
{
    const auto length = input.getNumSamples();
    juce::AudioBuffer<float> delayed (input.getNumChannels(), length + latency);
    delayed.clear();
    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        delayed.copyFrom (ch, latency, output, ch, 0, length);
    for (int start = 0; start < length + latency; start += piece)
    {
        const auto count = juce::jmin (piece, length + latency - start);
        const auto fromInput = juce::jlimit (0, count, length - start);
        if (fromInput > 0)
            taps.input (input, start, fromInput);
        const auto skip = juce::jmax (0, latency - start);
        if (count > skip)
            taps.output (delayed, start + skip, count - skip);
    }
}

// The taps pair each output sample with the input it came from, across the processor's latency:
// a stream that only halves the level removed half of it, one that changes nothing removed nothing.
TEST (QualityTaps, PairOutputWithItsInputAcrossTheLatency)
{
    constexpr int latency = 2560, piece = 4096;
    const auto audio = toneThenSilence (2 * 48000, 2 * 48000, 1000.0f, -6.0f);

    for (const float gain : { 0.5f, 1.0f })
    {
        QualityTaps taps (kRate, 2, audio.getNumSamples(), latency, piece);
        auto output = audio;
        output.applyGain (gain);
        tapThrough (taps, audio, output, latency, piece);

        const auto column = taps.before().getWidth() / 2;
        const auto before = taps.before().levelDb (column, 900.0f, 1100.0f);
        EXPECT_NEAR (taps.peakInDb(), -6.0f, 0.01f);
        EXPECT_NEAR (taps.peakOutDb(), -6.0f + juce::Decibels::gainToDecibels (gain), 0.01f);
        EXPECT_NEAR (taps.after().levelDb (column, 900.0f, 1100.0f), before + juce::Decibels::gainToDecibels (gain), 0.1f);
        if (gain < 1.0f)
        {
            EXPECT_NEAR (taps.removed().levelDb (column, 900.0f, 1100.0f), before - 6.02f, 0.1f) << "half was removed";
        }
        else
        {
            EXPECT_LT (taps.removed().levelDb (column, 900.0f, 1100.0f), SpectrogramThumbnail::kFloorDb) << "nothing was removed";
            EXPECT_FALSE (taps.removedFollowsOutput().has_value()) << "nothing removed: no sign either way";
        }
    }
}

// Whether what was removed follows the output: content taken for noise does (it is removed in
// proportion to itself), noise removed from under content does not.
TEST (QualityTaps, TellContentTakenFromNoiseRemoved)
{
    constexpr int latency = 2560, piece = 4096, length = 6 * 48000;
    // Content whose level swells and fades by 30 dB twice a second, and a steady noise 20 dB down.
    auto content = toneThenSilence (length, length, 440.0f, -12.0f);
    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < 2; ++ch)
            content.setSample (ch, i, content.getSample (ch, i)
                                          * juce::Decibels::decibelsToGain (-15.0f + 15.0f * (float) std::sin (juce::MathConstants<double>::twoPi * 2.0 * i / kRate)));
    juce::AudioBuffer<float> noise (2, length);
    juce::Random random (7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            noise.setSample (ch, i, 0.03f * (2.0f * random.nextFloat() - 1.0f));
    auto noisy = content;
    for (int ch = 0; ch < 2; ++ch)
        noisy.addFrom (ch, 0, noise, ch, 0, length);

    auto halved = noisy;
    halved.applyGain (0.5f);
    juce::AudioBuffer<float> silence (2, length);
    silence.clear();

    struct Case
    {
        const char* what;
        const juce::AudioBuffer<float>& input;
        const juce::AudioBuffer<float>& output;
        float lowest, highest;
    };
    const Case cases[] = {
        { "the noise removed, the content kept", noisy, content, -1.0f, 0.2f },
        { "half of everything removed", noisy, halved, 0.95f, 1.0f },
    };
    for (const auto& c : cases)
    {
        QualityTaps taps (kRate, 2, length, latency, piece);
        tapThrough (taps, c.input, c.output, latency, piece);
        const auto follows = taps.removedFollowsOutput();
        ASSERT_TRUE (follows.has_value()) << c.what;
        EXPECT_GE (*follows, c.lowest) << c.what;
        EXPECT_LE (*follows, c.highest) << c.what;
    }

    // Digital silence in, silence out: no frame has sound, so there is no sign either way.
    QualityTaps silent (kRate, 2, length, latency, piece);
    tapThrough (silent, silence, silence, latency, piece);
    EXPECT_FALSE (silent.removedFollowsOutput().has_value());
}
