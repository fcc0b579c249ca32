// --learn auto: the stretches of a recording that hold its noise alone, found from the levels of
// its frames, and learnt from by the renderer.
#include "support/Signals.h"
#include "tools/render/FrameLevels.h"
#include "tools/render/NoiseStretches.h"
#include "tools/render/OfflineRenderer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Channels = std::vector<std::vector<float>>;

// Noise all through; a sound (a buzzing harmonic tone with a little noise of its own, faded in
// and out over 20 ms) in the bursts; the pauses between them known.
struct Recording
{
    Channels channels;
    std::vector<juce::Range<double>> pauses; // seconds
};

enum class Noise { white, rumble, bandLimited, crackle };

std::vector<float> noiseOf (Noise kind, int length, juce::int64 seed, double rate = 48000.0)
{
    auto noise = signals::whiteNoise (length, 0.02f, seed);
    if (kind == Noise::rumble) // a one-pole low-pass: most of the power below a few hundred hertz
    {
        float state = 0.0f;
        for (auto& x : noise)
            x = state = 0.97f * state + 0.5f * x;
    }
    if (kind == Noise::crackle) // clicks, three a second on average, the same in both channels, as on a worn record
    {
        juce::Random random (99);
        const auto clickLength = juce::jmax (2, (int) (0.0005 * rate));
        for (int i = 0; i < (int) (3.0 * length / rate); ++i)
        {
            const auto at = random.nextInt (length - clickLength);
            const auto height = (random.nextBool() ? 1.0f : -1.0f) * (0.2f + 0.8f * random.nextFloat());
            for (int n = 0; n < clickLength; ++n)
                noise[(size_t) (at + n)] += height * std::sin (juce::MathConstants<float>::pi * (float) n / (float) clickLength);
        }
    }
    if (kind == Noise::bandLimited) // nothing above 6 % of the rate, as in a file upsampled from a narrow transfer
    {
        for (auto& coefficients : juce::dsp::FilterDesign<float>::designIIRLowpassHighOrderButterworthMethod (0.06f * (float) rate, rate, 12))
        {
            juce::dsp::IIR::Filter<float> filter (coefficients);
            for (auto& x : noise)
                x = filter.processSample (x);
        }
    }
    return noise;
}

// `burstGain` scales the sound; `rightOnly` is a burst heard in the right channel alone.
Recording withPauses (double rate, int numChannels, Noise kind, float burstGain, int rightOnly = -1)
{
    struct Burst { double start, end; };
    const Burst bursts[] = { { 1.5, 3.0 }, { 3.3, 4.5 }, { 6.0, 8.0 }, { 9.2, 10.5 } };
    const auto length = (int) (10.5 * rate);
    Recording r;
    for (int ch = 0; ch < numChannels; ++ch)
        r.channels.push_back (noiseOf (kind, length, 11 + ch, rate));

    juce::Random random (5);
    for (int b = 0; b < (int) std::size (bursts); ++b)
    {
        const auto from = (int) (bursts[b].start * rate), to = (int) (bursts[b].end * rate);
        const auto fade = (int) (0.02 * rate);
        for (int i = from; i < to; ++i)
        {
            const auto t = (double) i / rate;
            const auto edge = juce::jmin (1.0, juce::jmin (i - from, to - 1 - i) / (double) fade);
            double tone = 0.0;
            for (int h = 1; h <= 8; ++h)
                tone += std::sin (juce::MathConstants<double>::twoPi * 180.0 * h * t) / h;
            const auto envelope = 0.5 * (1.0 - std::cos (juce::MathConstants<double>::pi * edge)) * (0.6 + 0.4 * std::sin (25.0 * t));
            const auto sample = (float) (burstGain * envelope * (0.05 * tone + 0.02 * (2.0 * random.nextDouble() - 1.0)));
            for (int ch = 0; ch < numChannels; ++ch)
                if (b != rightOnly || ch == 1)
                    r.channels[(size_t) ch][(size_t) i] += sample;
        }
    }
    r.pauses = { { 0.0, 1.5 }, { 3.0, 3.3 }, { 4.5, 6.0 }, { 8.0, 9.2 } };
    return r;
}

juce::AudioBuffer<float> bufferOf (const Channels& channels)
{
    juce::AudioBuffer<float> buffer ((int) channels.size(), (int) channels[0].size());
    for (size_t ch = 0; ch < channels.size(); ++ch)
        buffer.copyFrom ((int) ch, 0, channels[ch].data(), (int) channels[ch].size());
    return buffer;
}

FrameLevels levelsOf (const Channels& channels, double rate, int pieceLength = 16384)
{
    const auto buffer = bufferOf (channels);
    FrameLevels levels (rate, buffer.getNumChannels());
    juce::AudioBuffer<float> piece (buffer.getNumChannels(), pieceLength);
    for (int start = 0; start < buffer.getNumSamples(); start += pieceLength)
    {
        const auto n = juce::jmin (pieceLength, buffer.getNumSamples() - start);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            piece.copyFrom (ch, 0, buffer, ch, start, n);
        levels.add (piece, n);
    }
    return levels;
}

NoiseStretches::Choice choiceFor (const Channels& channels, double rate)
{
    return NoiseStretches::choose (levelsOf (channels, rate), (int) channels[0].size());
}

double secondsOf (const std::vector<juce::Range<int>>& ranges, double rate)
{
    double total = 0.0;
    for (const auto& r : ranges)
        total += r.getLength() / rate;
    return total;
}

AudioFileIO::Audio audioOf (const Channels& channels, double rate)
{
    AudioFileIO::Audio audio;
    audio.sampleRate = rate;
    audio.bitsPerSample = 32;
    audio.floatingPoint = true;
    audio.samples = bufferOf (channels);
    return audio;
}

RenderOptions learnAuto()
{
    auto [options, problem] = RenderOptions::parse ({ "in.wav", "-o", "out.wav", "--learn", "auto" });
    EXPECT_TRUE (options.has_value()) << problem;
    return *options;
}
} // namespace

// The chosen stretches lie inside the pauses, whatever the rate, the channels, the noise's colour
// and the sound's level; a sound in one channel of two is not a pause. The sound is 7 dB over
// the white noise at gain 1 (-3 dB at 0.3) and 1 dB over the rumble at gain 1 (RMS over RMS).
// Bands that hold next to nothing of the noise (above a band-limited noise) must not make its
// frames look unsteady, and clicks in the noise (a worn record) must not cut its pauses up.
TEST (NoiseStretches, LieInsideThePauses)
{
    struct Case { double rate; int channels; Noise noise; float burstGain; int rightOnly; };
    const Case cases[] = {
        { 8000.0, 1, Noise::white, 1.0f, -1 },   { 16000.0, 2, Noise::rumble, 1.0f, -1 }, { 44100.0, 1, Noise::rumble, 1.0f, -1 },
        { 48000.0, 2, Noise::white, 0.3f, 2 },   { 96000.0, 2, Noise::white, 1.0f, 0 },   { 192000.0, 1, Noise::white, 3.0f, -1 },
        { 48000.0, 2, Noise::bandLimited, 1.0f, -1 }, { 16000.0, 1, Noise::bandLimited, 1.0f, -1 },
        { 48000.0, 1, Noise::crackle, 1.0f, -1 },      { 22050.0, 2, Noise::crackle, 1.0f, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.channels) + " channels, noise " + juce::String ((int) c.noise)
                      + ", sound x" + juce::String (c.burstGain) + ", right only " + juce::String (c.rightOnly));
        const auto recording = withPauses (c.rate, c.channels, c.noise, c.burstGain, c.rightOnly);
        const auto choice = choiceFor (recording.channels, c.rate);

        EXPECT_FALSE (choice.fallback);
        ASSERT_FALSE (choice.ranges.empty());
        for (const auto& range : choice.ranges)
        {
            const juce::Range<double> seconds (range.getStart() / c.rate, range.getEnd() / c.rate);
            const auto inside = std::any_of (recording.pauses.begin(), recording.pauses.end(),
                                             [&] (auto pause) { return pause.contains (seconds); });
            EXPECT_TRUE (inside) << seconds.getStart() << "-" << seconds.getEnd() << " s is not inside a pause";
        }
        // Most of the long pauses (4.2 s, 3.3 s once trimmed) is found, not slivers of it.
        EXPECT_GT (secondsOf (choice.ranges, c.rate), 2.0);
    }
}

// A lead-in of noise alone is the longest stretch, so it is learnt from first; one learn pass
// hears 8 s, and no more is taken.
TEST (NoiseStretches, TakeTheLongestFirstAndNoMoreThanALearnPassHears)
{
    const auto rate = 16000.0;
    auto recording = withPauses (rate, 1, Noise::white, 1.0f);
    auto leadIn = noiseOf (Noise::white, (int) (10.0 * rate), 3);
    recording.channels[0].insert (recording.channels[0].begin(), leadIn.begin(), leadIn.end());

    const auto choice = choiceFor (recording.channels, rate);
    EXPECT_FALSE (choice.fallback);
    EXPECT_NEAR (secondsOf (choice.ranges, rate), 8.0, 1.0e-3);
    ASSERT_EQ (choice.ranges.size(), 1u);
    EXPECT_LT (choice.ranges[0].getStart() / rate, 0.2);
}

// Without a pause the quietest pieces are taken, and the choice says so; a recording shorter
// than a frame is taken whole, as a fallback too; a silent one gives nothing.
TEST (NoiseStretches, WithoutAPauseTheQuietestPiecesAreTakenAndMarked)
{
    struct Case { double rate, seconds, least, most; };
    for (const auto& c : { Case { 8000.0, 12.0, 0.9, 1.2 }, Case { 48000.0, 12.0, 0.9, 1.2 }, Case { 8000.0, 200.0, 7.5, 8.0 } })
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.seconds) + " s");
        // A melody with no rest: a new note every quarter second, over noise.
        const auto rate = c.rate;
        const auto length = (int) (c.seconds * rate);
        auto melody = noiseOf (Noise::white, length, 7);
        juce::Random random (9);
        double phase = 0.0, frequency = 300.0;
        for (int i = 0; i < length; ++i)
        {
            if (i % (int) (0.25 * rate) == 0)
                frequency = 200.0 * std::pow (2.0, random.nextInt (36) / 12.0);
            phase += juce::MathConstants<double>::twoPi * frequency / rate;
            melody[(size_t) i] += (float) (0.1 * std::sin (phase));
        }
        const auto choice = choiceFor ({ melody, melody }, rate);
        EXPECT_TRUE (choice.fallback);
        ASSERT_FALSE (choice.ranges.empty());
        const auto total = secondsOf (choice.ranges, rate);
        EXPECT_GE (total, c.least); // a tenth of the recording in whole pieces, up to what a learn pass hears
        EXPECT_LE (total, c.most);
    }

    // Noise cut by digital silence every 0.2 s: no half-second piece without silence, so the
    // audible frames are taken, and next to nothing of the silence.
    {
        const auto rate = 16000.0;
        auto chopped = noiseOf (Noise::white, (int) (6.0 * rate), 2);
        const auto cut = (int) (0.2 * rate);
        for (size_t i = 0; i < chopped.size(); ++i)
            if ((i / (size_t) cut) % 2 == 1)
                chopped[i] = 0.0f;
        const auto choice = choiceFor ({ chopped }, rate);
        EXPECT_TRUE (choice.fallback);
        ASSERT_FALSE (choice.ranges.empty());
        int chosen = 0, silent = 0;
        for (const auto& range : choice.ranges)
            for (int i = range.getStart(); i < range.getEnd(); ++i, ++chosen)
                silent += chopped[(size_t) i] == 0.0f ? 1 : 0;
        EXPECT_LT (silent, chosen / 10) << "mostly silence learnt from";
    }

    const auto tiny = signals::whiteNoise (300, 0.01f, 1);
    const auto whole = choiceFor ({ tiny }, 8000.0);
    EXPECT_TRUE (whole.fallback);
    ASSERT_EQ (whole.ranges.size(), 1u);
    EXPECT_EQ (whole.ranges[0], juce::Range<int> (0, 300));

    EXPECT_TRUE (choiceFor ({ std::vector<float> (48000 * 3, 0.0f) }, 48000.0).ranges.empty());
}

// The levels do not depend on how the recording was cut into pieces on its way in.
TEST (FrameLevels, AreTheSameWhateverThePieces)
{
    const auto rate = 22050.0;
    const auto recording = withPauses (rate, 2, Noise::rumble, 1.0f);
    const auto reference = levelsOf (recording.channels, rate, 1 << 16);
    EXPECT_EQ (reference.numFrames(), ((int) recording.channels[0].size() - reference.frameLength()) / reference.hop() + 1);
    for (const auto pieceLength : { 1, 333, 4096 })
    {
        const auto levels = levelsOf (recording.channels, rate, pieceLength);
        ASSERT_EQ (levels.numFrames(), reference.numFrames());
        for (int f = 0; f < levels.numFrames(); ++f)
            for (int b = 0; b < levels.numBands(); ++b)
                ASSERT_EQ (levels.levelDb (f, b), reference.levelDb (f, b)) << "piece " << pieceLength << ", frame " << f << ", band " << b;
    }
}

// The renderer learns from what was chosen: the report names the ranges, their length and the
// level learnt (that of the noise), and says when it fell back.
TEST (NoiseStretches, TheRendererLearnsFromThemAndSaysSo)
{
    const auto rate = 16000.0;
    const auto recording = withPauses (rate, 2, Noise::white, 1.0f);
    auto audio = audioOf (recording.channels, rate);
    const auto options = learnAuto();
    const auto result = OfflineRenderer (options).process (audio, std::nullopt);
    ASSERT_TRUE (result.ok) << result.error;

    const auto expected = choiceFor (recording.channels, rate);
    ASSERT_EQ (result.learntRanges.size(), expected.ranges.size());
    for (size_t i = 0; i < expected.ranges.size(); ++i)
    {
        EXPECT_DOUBLE_EQ (result.learntRanges[i].getStart(), expected.ranges[i].getStart() / rate);
        EXPECT_DOUBLE_EQ (result.learntRanges[i].getEnd(), expected.ranges[i].getEnd() / rate);
    }
    EXPECT_FALSE (result.learntFromQuietest);
    EXPECT_TRUE (result.learntFrom.contains (juce::String (expected.ranges.size()) + " stretches of noise alone")) << result.learntFrom;
    const auto noiseDb = 20.0 * std::log10 (0.02 / std::sqrt (3.0)); // uniform noise of amplitude 0.02
    ASSERT_TRUE (result.noiseLevelDb.has_value());
    EXPECT_NEAR (*result.noiseLevelDb, noiseDb, 0.5);
    ASSERT_TRUE (result.noiseReductionDb.has_value());
    EXPECT_GT (*result.noiseReductionDb, 6.0);

    auto silent = audioOf ({ std::vector<float> (48000, 0.0f) }, 48000.0);
    const auto refused = OfflineRenderer (options).process (silent, std::nullopt);
    EXPECT_FALSE (refused.ok);
    EXPECT_TRUE (refused.error.contains ("silent")) << refused.error;
}
