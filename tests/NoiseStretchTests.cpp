// --learn auto: the stretches of a recording that hold its noise alone, found from the levels of
// its frames, and learnt from by the renderer.
#include "support/RenderCommand.h"
#include "support/Signals.h"
#include "tools/render/learn/FrameLevels.h"
#include "tools/render/learn/NoiseStretches.h"
#include "tools/render/run/OfflineRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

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

enum class Noise { white, rumble, bandLimited, crackle, hum };

// Mains hum: the fundamental and its next seven harmonics, each weaker by its number, at seeded
// phases. At an amplitude of 0.132 its RMS is 0.115, 20 dB over the white noise of noiseOf.
std::vector<float> humOf (int length, double rate, double fundamentalHz, float amplitude, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> hum ((size_t) length, 0.0f);
    for (int h = 1; h <= 8; ++h)
    {
        const auto phase = juce::MathConstants<double>::twoPi * random.nextDouble();
        for (int i = 0; i < length; ++i)
            hum[(size_t) i] += (float) (amplitude / h * std::sin (juce::MathConstants<double>::twoPi * fundamentalHz * h * i / rate + phase));
    }
    return hum;
}

std::vector<float> sumOf (std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> sum (parts.begin()->size(), 0.0f);
    for (const auto& part : parts)
        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] += part[i];
    return sum;
}

std::vector<float> noiseOf (Noise kind, int length, juce::int64 seed, double rate = 48000.0)
{
    auto noise = signals::whiteNoise (length, 0.02f, seed);
    if (kind == Noise::hum) // 50 Hz hum 20 dB over the hiss, as a transfer with a ground loop has
        noise = sumOf ({ noise, humOf (length, rate, 50.0, 0.132f, seed) });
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

// Swells and fades twice a second (by 19 dB) and never rests, as rain or applause.
std::vector<float> swellingNoise (std::vector<float> noise, double rate)
{
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] *= (float) (1.0 + 0.8 * std::sin (juce::MathConstants<double>::twoPi * 2.0 * (double) i / rate));
    return noise;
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
// frames look unsteady, clicks in the noise (a worn record) must not cut its pauses up, and the
// lines of mains hum are noise, not a steady tone.
TEST (NoiseStretches, LieInsideThePauses)
{
    struct Case { double rate; int channels; Noise noise; float burstGain; int rightOnly; };
    const Case cases[] = {
        { 8000.0, 1, Noise::white, 1.0f, -1 },   { 16000.0, 2, Noise::rumble, 1.0f, -1 }, { 44100.0, 1, Noise::rumble, 1.0f, -1 },
        { 48000.0, 2, Noise::white, 0.3f, 2 },   { 96000.0, 2, Noise::white, 1.0f, 0 },   { 192000.0, 1, Noise::white, 3.0f, -1 },
        { 48000.0, 2, Noise::bandLimited, 1.0f, -1 }, { 16000.0, 1, Noise::bandLimited, 1.0f, -1 },
        { 48000.0, 1, Noise::crackle, 1.0f, -1 },      { 22050.0, 2, Noise::crackle, 1.0f, 1 },
        { 48000.0, 2, Noise::hum, 1.0f, -1 },          { 16000.0, 1, Noise::hum, 1.0f, -1 },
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

// Without a pause the quietest pieces without a tone are taken, and the choice says so; a
// recording shorter than a frame is taken whole, as a fallback too; a silent one gives nothing.
TEST (NoiseStretches, WithoutAPauseTheQuietestPiecesAreTakenAndMarked)
{
    struct Case { double rate, seconds, least, most; };
    for (const auto& c : { Case { 8000.0, 12.0, 0.9, 1.2 }, Case { 48000.0, 12.0, 0.9, 1.2 }, Case { 8000.0, 200.0, 7.5, 8.0 } })
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.seconds) + " s");
        const auto length = (int) (c.seconds * c.rate);
        const auto swelling = swellingNoise (noiseOf (Noise::white, length, 7), c.rate);
        const auto choice = choiceFor ({ swelling, swelling }, c.rate);
        EXPECT_TRUE (choice.fallback);
        ASSERT_FALSE (choice.ranges.empty());
        const auto total = secondsOf (choice.ranges, c.rate);
        EXPECT_GE (total, c.least); // a tenth of the recording in whole pieces, up to what a learn pass hears
        EXPECT_LE (total, c.most);
    }

    // The quietest by their power: a loud sound that leaves the upper bands empty (here a noise
    // low-passed at 6 % of the rate, 30 dB over the rest) is not quiet for the bands it leaves.
    {
        const auto rate = 48000.0;
        const auto half = (int) (6.0 * rate);
        auto loudThenQuiet = noiseOf (Noise::bandLimited, half, 5, rate);
        for (auto& x : loudThenQuiet)
            x *= 30.0f;
        const auto quiet = noiseOf (Noise::white, half, 6, rate);
        loudThenQuiet.insert (loudThenQuiet.end(), quiet.begin(), quiet.end());
        loudThenQuiet = swellingNoise (loudThenQuiet, rate);
        const auto choice = choiceFor ({ loudThenQuiet }, rate);
        EXPECT_TRUE (choice.fallback);
        ASSERT_FALSE (choice.ranges.empty());
        for (const auto& range : choice.ranges)
            EXPECT_GE (range.getStart(), half) << range.getStart() / rate << " s is in the loud half";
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

// A steady tone is never noise, however steady its level: a recording that holds one wherever it
// is audible gives nothing, and says why (the renderer then refuses it). Where noise alone
// follows a tone, it is learnt from, not the tone. The lines of mains hum on a noise are noise;
// with next to nothing under them (50 dB over the hiss) they are a tone, and so is any other
// line over hum. Ten seconds each, the noise alone where `noiseAlone` says.
TEST (NoiseStretches, ASteadyToneIsNeverNoise)
{
    using Make = std::function<Channels (double rate, int length)>;
    const auto white = [] (int length, float amplitude) { return signals::whiteNoise (length, amplitude, 3); };
    const auto sine = [] (int length, double hz, double rate, float amplitude) { return signals::sine (length, hz, rate, amplitude); };
    struct Case { const char* what; double rate; Make make; std::optional<juce::Range<double>> noiseAlone; };
    const Case cases[] = {
        { "a 1 kHz tone at -9 dBFS", 48000.0, [&] (double r, int n) { return Channels { sine (n, 1000.0, r, 0.5f) }; }, {} },
        { "a tone over noise 40 dB under it", 44100.0,
          [&] (double r, int n) { return Channels { sumOf ({ sine (n, 1000.0, r, 0.1f), white (n, 0.00122f) }) }; }, {} },
        { "a tone in the right channel alone", 22050.0,
          [&] (double r, int n) { return Channels { white (n, 0.02f), sumOf ({ sine (n, 1500.0, r, 0.05f), white (n, 0.02f) }) }; }, {} },
        { "a drone (C2 and its harmonics) over rumble", 16000.0,
          [&] (double r, int n) { return Channels { sumOf ({ humOf (n, r, 65.41, 0.1f, 2), noiseOf (Noise::rumble, n, 3, r) }) }; }, {} },
        { "a chord (A3, C#4, E4) over noise 20 dB under it", 22050.0,
          [&] (double r, int n) { return Channels { sumOf ({ sine (n, 220.0, r, 0.05f), sine (n, 277.18, r, 0.05f), sine (n, 329.63, r, 0.05f), white (n, 0.0106f) }) }; },
          {} },
        { "a melody with no rest, a new note every quarter second", 8000.0,
          [] (double r, int n)
          {
              auto melody = noiseOf (Noise::white, n, 7, r);
              juce::Random random (9);
              double phase = 0.0, frequency = 300.0;
              for (int i = 0; i < n; ++i)
              {
                  if (i % (int) (0.25 * r) == 0)
                      frequency = 200.0 * std::pow (2.0, random.nextInt (36) / 12.0);
                  phase += juce::MathConstants<double>::twoPi * frequency / r;
                  melody[(size_t) i] += (float) (0.1 * std::sin (phase));
              }
              return Channels { melody, melody };
          },
          {} },
        { "hum 50 dB over its hiss", 48000.0, [&] (double r, int n) { return Channels { sumOf ({ humOf (n, r, 50.0, 0.132f, 2), white (n, 0.00063f) }) }; }, {} },
        { "a 440 Hz tone over hum and hiss", 48000.0,
          [&] (double r, int n) { return Channels { sumOf ({ noiseOf (Noise::hum, n, 2, r), sine (n, 440.0, r, 0.01f) }) }; }, {} },
        { "a tone, then noise alone 26 dB quieter", 48000.0,
          [&] (double r, int n)
          {
              auto x = sine (n, 1000.0, r, 0.3f);
              const auto noise = white (n, 0.0184f);
              std::copy (noise.begin() + n / 2, noise.end(), x.begin() + n / 2);
              return Channels { x };
          },
          juce::Range<double> (5.0, 10.0) },
        { "hum and hiss", 48000.0, [] (double r, int n) { return Channels { noiseOf (Noise::hum, n, 2, r) }; }, juce::Range<double> (0.0, 10.0) },
        { "60 Hz hum over rumble", 44100.0,
          [] (double r, int n) { return Channels { sumOf ({ humOf (n, r, 60.0, 0.1f, 2), noiseOf (Noise::rumble, n, 3, r) }) }; }, juce::Range<double> (0.0, 10.0) },
        { "rectified 60 Hz hum (120 Hz and up) over hiss", 16000.0,
          [&] (double r, int n) { return Channels { sumOf ({ humOf (n, r, 120.0, 0.1f, 2), white (n, 0.01f) }) }; }, juce::Range<double> (0.0, 10.0) },
        { "one 50 Hz line over hiss", 8000.0,
          [&] (double r, int n) { return Channels { sumOf ({ sine (n, 50.0, r, 0.05f), white (n, 0.01f) }) }; }, juce::Range<double> (0.0, 10.0) },
        { "hum over a band-limited noise", 96000.0,
          [] (double r, int n) { return Channels { sumOf ({ humOf (n, r, 50.0, 0.02f, 2), noiseOf (Noise::bandLimited, n, 3, r) }) }; },
          juce::Range<double> (0.0, 10.0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.what) + ", " + juce::String (c.rate) + " Hz");
        const auto length = (int) (10.0 * c.rate);
        const auto choice = choiceFor (c.make (c.rate, length), c.rate);
        if (! c.noiseAlone)
        {
            EXPECT_TRUE (choice.ranges.empty()) << secondsOf (choice.ranges, c.rate) << " s chosen";
            EXPECT_TRUE (choice.steadyTone);
            continue;
        }
        EXPECT_FALSE (choice.fallback);
        EXPECT_FALSE (choice.steadyTone);
        for (const auto& range : choice.ranges)
            EXPECT_TRUE (c.noiseAlone->contains ({ range.getStart() / c.rate, range.getEnd() / c.rate }))
                << range.getStart() / c.rate << "-" << range.getEnd() / c.rate << " s is not noise alone";
        // All of it but the trimmed edges, up to what a learn pass hears.
        EXPECT_GE (secondsOf (choice.ranges, c.rate), juce::jmin (8.0, c.noiseAlone->getLength() - 0.5) - 1.0e-3);
    }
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

    struct Refusal { Channels channels; const char* says; };
    for (const auto& r : { Refusal { { std::vector<float> (48000, 0.0f) }, "is silent" },
                           Refusal { { signals::sine (48000, 1000.0, 48000.0, 0.5f) }, "holds a steady tone" } })
    {
        auto input = audioOf (r.channels, 48000.0);
        const auto refused = OfflineRenderer (options).process (input, std::nullopt);
        EXPECT_FALSE (refused.ok);
        EXPECT_TRUE (refused.error.contains (r.says)) << refused.error;
    }
}

// As users see it: a recording of a steady tone is refused, named, with nothing written and a
// failed record, while the render of the other files goes on; a tone followed by noise alone is
// learnt from the noise, and the tone comes out as loud as it went in.
TEST (NoiseStretches, TheCommandRefusesAToneAndKeepsTheToneBeforeNoise)
{
    using namespace renderCommand;
    const auto folder = juce::File::createTempFile ("zd9-learn-auto");
    folder.createDirectory();
    const auto rate = 48000.0;
    const auto tone = folder.getChildFile ("tone.wav"), toneThenNoise = folder.getChildFile ("tone then noise.wav");
    writeAudio (tone, { signals::sine ((int) (60.0 * rate), 1000.0, rate, 0.5f) }, rate, 16); // -9 dBFS
    {
        const auto half = (int) (20.0 * rate);
        auto x = signals::sine (half, 1000.0, rate, 0.3f); // -13.5 dBFS
        const auto noise = signals::whiteNoise (half, 0.0184f, 1); // 26 dB under the tone
        x.insert (x.end(), noise.begin(), noise.end());
        writeAudio (toneThenNoise, { x }, rate, 24);
    }
    const auto out = folder.getChildFile ("out"), report = folder.getChildFile ("report.jsonl");
    out.createDirectory();

    const auto run = runRender ({ tone.getFullPathName(), toneThenNoise.getFullPathName(), "-o", out.getFullPathName(), "--learn", "auto",
                                  "--report", report.getFullPathName(), "--jobs", "1" });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("'" + tone.getFullPathName() + "': every part of the input holds a steady tone")) << run.output;
    EXPECT_FALSE (out.getChildFile (tone.getFileName()).exists());

    juce::StringArray lines;
    lines.addLines (report.loadFileAsString().trim());
    ASSERT_EQ (lines.size(), 2);
    for (const auto& line : lines)
    {
        const auto record = juce::JSON::parse (line);
        const auto input = juce::File (record["input"].toString());
        SCOPED_TRACE (input.getFileName());
        if (input == tone)
        {
            EXPECT_EQ (record["status"].toString(), "failed");
            EXPECT_TRUE (record["error"].toString().contains ("steady tone"));
            continue;
        }
        EXPECT_EQ (record["status"].toString(), "ok");
        EXPECT_FALSE ((bool) record["learnt_from_quietest"]);
        const auto learntFrom = record["learnt_from"].toString();
        EXPECT_TRUE (learntFrom.startsWith ("1 stretch of noise alone")) << learntFrom;
        EXPECT_GE (learntFrom.fromFirstOccurrenceOf ("in all: ", false, false).getDoubleValue(), 20.0) << learntFrom;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> cleaned (formats.createReaderFor (out.getChildFile (toneThenNoise.getFileName())));
    ASSERT_NE (cleaned, nullptr);
    juce::AudioBuffer<float> toneOut (1, (int) (16.0 * rate));
    cleaned->read (&toneOut, 0, toneOut.getNumSamples(), (juce::int64) (2.0 * rate), true, false);
    EXPECT_NEAR (20.0 * std::log10 (signals::rms (toneOut.getReadPointer (0), toneOut.getNumSamples())), -13.5, 1.0);
    folder.deleteRecursively();
}
