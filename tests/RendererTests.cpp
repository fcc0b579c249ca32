/*
 * Checks the offline renderer against the plugin processor driven by hand, and checks that render
 * output stays aligned with its input, matches across a saved and restored state, carries a state
 * to another sample rate, works with either full-band mode, streams a long noise file, and is
 * unchanged by quality-control pictures. The helpers turn command-line words into parsed options,
 * channel vectors into 32-bit float audio, and rendered buffers back into vectors that can be
 * compared exactly. The file-based tests work in temporary folders that each test deletes as it
 * ends.
 */
#include "support/AllocationCounter.h"
#include "support/LowNoise.h"
#include "support/ProcessorHarness.h"
#include "support/Signals.h"
#include "tools/render/formats/AudioFileIO.h"
#include "tools/render/run/OfflineRenderer.h"

#include <gtest/gtest.h>

namespace
{
constexpr double kRate = 16000.0; // short learn passes keep these quick
// The processor's delay in samples: the hand-driven run pads its input by this much and drops this
// much from the front of its output.
constexpr int kLatency = PluginProcessor::kLatencySamples;

// Places extra after a fixed input and output so the words parse as a full command line; a parse
// failure is reported with the parser's message.
RenderOptions optionsFor (const juce::StringArray& extra)
{
    juce::StringArray args { "in.wav", "-o", "out.wav" };
    args.addArray (extra);
    auto [options, problem] = RenderOptions::parse (args);
    EXPECT_TRUE (options.has_value()) << problem;
    return *options;
}

// Every channel is copied for channels[0].size() samples, so channels must not be empty and each
// channel must be at least that long.
AudioFileIO::Audio audioOf (const std::vector<std::vector<float>>& channels, double rate = kRate)
{
    AudioFileIO::Audio audio;
    audio.sampleRate = rate;
    audio.bitsPerSample = 32;
    audio.floatingPoint = true;
    audio.samples.setSize ((int) channels.size(), (int) channels[0].size());
    for (size_t ch = 0; ch < channels.size(); ++ch)
        audio.samples.copyFrom ((int) ch, 0, channels[ch].data(), (int) channels[ch].size());
    return audio;
}

// Copies the whole channel into a vector so EXPECT_EQ compares every sample exactly.
std::vector<float> channel (const juce::AudioBuffer<float>& b, int ch)
{
    return { b.getReadPointer (ch), b.getReadPointer (ch) + b.getNumSamples() };
}

// The result has a's length, so b must be at least as long as a.
std::vector<float> mix (std::vector<float> a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return a;
}
} // namespace

// The renderer is the processor driven as a host drives it: the same learn cycle through the
// "isLearning" parameter, a fresh stream afterwards, and the latency taken off; with the right
// channel on a second thread or not, bit for bit.
class RendererNullTest : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P (RendererNullTest, RenderedAudioEqualsTheProcessorsOutput)
{
    // Three block sizes times two threading modes give six cases.
    const auto [blockSize, channelThreads] = GetParam();
    const auto length = (int) (kRate * 2);
    // The channels use different seeds and tones so the two channels differ, and three seconds of
    // noise is longer than the two-second input.
    const auto noise = signals::whiteNoise ((int) (kRate * 3), 0.01f, 1);
    const std::vector<std::vector<float>> input { mix (signals::sine (length, 440.0, kRate, 0.3f), signals::whiteNoise (length, 0.01f, 2)),
                                                  mix (signals::sine (length, 660.0, kRate, 0.2f), signals::whiteNoise (length, 0.01f, 3)) };

    // The noise audio itself is handed to process as its second argument below.
    const auto options = optionsFor ({ "--noise", "noise.wav", "--block", juce::String (blockSize), "--set", "eq2En=1",
                                       "--set", "eq2Gain=6", "--set", "resoEnabled=on" });
    auto audio = audioOf (input);
    OfflineRenderer renderer (options);
    renderer.useChannelThreads (channelThreads);
    const auto result = renderer.process (audio, audioOf ({ noise }));
    ASSERT_TRUE (result.ok) << result.error;

    // The same by hand on the processor.
    ProcessorHarness harness;
    // The hand-set parameters mirror the --set options one by one; nrEnabled is also switched on
    // because the rendered output, made with a noise file, is expected to equal a run with noise
    // reduction on.
    harness.set ("eq2En", 1.0f);
    harness.set ("eq2Gain", 6.0f);
    harness.set ("resoEnabled", 1.0f);
    harness.set ("nrEnabled", 1.0f);
    harness.prepare (kRate, blockSize);
    // Learning is started only after prepare, as a host would do it.
    harness.set ("isLearning", 1.0f);
    juce::AudioBuffer<float> block (2, blockSize);
    size_t position = 0;
    // Feeds the same noise to both channels, block by block, until the processor clears isLearning
    // itself. The position wraps modulo the noise length, so a learn pass longer than three
    // seconds replays the noise from its start. The do-while sends at least one block.
    do
    {
        for (int i = 0; i < blockSize; ++i, position = (position + 1) % noise.size())
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, noise[position]);
        harness.processBlock (block);
    } while (harness.get ("isLearning") > 0.5f);
    ASSERT_TRUE (harness->getLeftEngine().profileReady.load());
    // Releasing and preparing again starts a fresh stream while the profile learnt above is kept.
    harness->releaseResources();
    harness->prepareToPlay (kRate, blockSize);

    // Padding with kLatency zeros lets the delayed output reach the input's last sample: 32000
    // input samples become 32000 + kLatency.
    auto padded = input;
    for (auto& c : padded)
        c.resize (c.size() + kLatency, 0.0f);
    const auto expected = harness.run (padded, blockSize);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto rendered = channel (audio.samples, ch);
        ASSERT_EQ (rendered.size(), (size_t) length);
        // Dropping the first kLatency samples leaves exactly length samples, aligned with the
        // input.
        const std::vector<float> want (expected[(size_t) ch].begin() + kLatency, expected[(size_t) ch].end());
        // Exact float equality: the renderer must match the processor bit for bit.
        EXPECT_EQ (rendered, want) << "channel " << ch;
    }
}

// Block size 1 runs sample by sample and 4096 runs large blocks; each size is run with and without
// channel threads.
INSTANTIATE_TEST_SUITE_P (BlockSizesAndThreads, RendererNullTest,
                          ::testing::Combine (::testing::Values (1, 480, 4096), ::testing::Bool()));

TEST (Renderer, OutputLinesUpWithTheInputSampleForSample)
{
    // 16000 samples split into 333-sample blocks leave a partial last block, since 16000 / 333 is
    // about 48.05.
    const auto options = optionsFor ({ "--block", "333" });
    auto audio = audioOf ({ signals::pulseTrain ((int) kRate, 1000, 5000) });
    const auto result = OfflineRenderer (options).process (audio, std::nullopt);
    ASSERT_TRUE (result.ok) << result.error;

    // The output has the input's length, so the latency has been taken off and not added to the
    // end.
    ASSERT_EQ (audio.samples.getNumSamples(), (int) kRate);
    // Checks pulses at 1000, 6000 and 11000; a value near zero just before each pulse shows the
    // output is not shifted by even one sample.
    for (int pulse = 1000; pulse < (int) kRate; pulse += 5000)
    {
        EXPECT_NEAR (audio.samples.getSample (0, pulse), 0.9995f, 1.0e-3f) << pulse;
        EXPECT_NEAR (audio.samples.getSample (0, pulse - 1), 0.0f, 1.0e-3f);
    }
}

// A render from the state saved after learning is the render that learnt it, sample for sample.
TEST (Renderer, RenderFromTheSavedStateIsIdentical)
{
    // Only a unique name is created; it is then made into a directory.
    const auto folder = juce::File::createTempFile ("zd9-render-state");
    folder.createDirectory();
    const auto stateFile = folder.getChildFile ("learnt.zd9state");

    // A second of quiet hiss alone, then a tone over it.
    const auto length = (int) (kRate * 4);
    auto tone = signals::sine (length, 300.0, kRate, 0.2f);
    // Zeroing the first kRate samples leaves one second of hiss alone, the span that "--learn 0:1"
    // then learns.
    std::fill (tone.begin(), tone.begin() + (long) kRate, 0.0f);
    const auto input = mix (tone, signals::whiteNoise (length, 3.0e-4f, 9));

    auto learnt = audioOf ({ input });
    const auto learning = optionsFor ({ "--learn", "0:1", "--save-state", stateFile.getFullPathName() });
    const auto first = OfflineRenderer (learning).process (learnt, std::nullopt);
    ASSERT_TRUE (first.ok) << first.error;
    ASSERT_TRUE (stateFile.existsAsFile());
    ASSERT_TRUE (first.noiseReductionDb.has_value());
    // The learning render must report more than 3 dB of noise reduction.
    EXPECT_GT (*first.noiseReductionDb, 3.0);

    auto fromState = audioOf ({ input });
    // The second render only restores the saved state and learns nothing.
    const auto restoring = optionsFor ({ "--state", stateFile.getFullPathName() });
    const auto second = OfflineRenderer (restoring).process (fromState, std::nullopt);
    ASSERT_TRUE (second.ok) << second.error;

    EXPECT_EQ (channel (learnt.samples, 0), channel (fromState.samples, 0));
    folder.deleteRecursively();
}

// A state learnt at 48 kHz cleans a 44.1 kHz recording of the same noise about as well as learning
// at 44.1 kHz does: the profile is moved onto the new rate's bins by frequency.
TEST (Renderer, AStateLearntAtAnotherRateRemovesTheSameNoise)
{
    // White noise with the first eight harmonics of 60 Hz, harmonic h at 0.01 / h, made with the
    // same seed at either rate so only the rate differs.
    const auto humAndHiss = [] (double rate, double seconds)
    {
        auto x = signals::whiteNoise ((int) (rate * seconds), 0.003f, 21);
        for (int h = 1; h <= 8; ++h)
        {
            const auto tone = signals::sine ((int) x.size(), 60.0 * h, rate, 0.01f / (float) h);
            for (size_t i = 0; i < x.size(); ++i)
                x[i] += tone[i];
        }
        return x;
    };
    const auto folder = juce::File::createTempFile ("zd9-render-rates");
    folder.createDirectory();
    const auto stateFile = folder.getChildFile ("at48k.zd9state");

    auto at48k = audioOf ({ humAndHiss (48000.0, 10.0) }, 48000.0);
    // Learns over the whole ten seconds at 48 kHz and saves the state.
    ASSERT_TRUE (OfflineRenderer (optionsFor ({ "--learn", "0:10", "--save-state", stateFile.getFullPathName() })).process (at48k, std::nullopt).ok);

    const auto noise = humAndHiss (44100.0, 10.0);
    auto native = audioOf ({ noise }, 44100.0);
    // The baseline: the same noise learnt at its own rate.
    const auto learntHere = OfflineRenderer (optionsFor ({ "--learn", "0:10" })).process (native, std::nullopt);
    ASSERT_TRUE (learntHere.ok && learntHere.noiseReductionDb.has_value());

    auto moved = audioOf ({ noise }, 44100.0);
    ASSERT_TRUE (OfflineRenderer (optionsFor ({ "--state", stateFile.getFullPathName() })).process (moved, std::nullopt).ok);
    // The first half second, 22050 samples, is skipped so that settling is left out: 441000 −
    // 22050 = 418950 samples are measured.
    const auto settle = (int) (0.5 * 44100.0), length = (int) noise.size() - settle;
    // The reduction is 20·log10 of input RMS over output RMS; an output at half the input's RMS
    // gives about 6.02 dB.
    const auto movedDb = 20.0 * std::log10 (signals::rms (noise.data() + settle, length) / signals::rms (moved.samples.getReadPointer (0) + settle, length));

    std::cout << "[ rates ] noise learnt at 44.1 kHz: " << *learntHere.noiseReductionDb << " dB quieter; learnt at 48 kHz: "
              << movedDb << " dB\n";
    // The state moved from 48 kHz must come within 1 dB of learning at 44.1 kHz.
    EXPECT_NEAR (movedDb, *learntHere.noiseReductionDb, 1.0);
    folder.deleteRecursively();
}

// Full band is a switch at render time: a state learnt in either mode renders in either mode
// exactly as one learnt in that mode, in both channels and on one thread or two.
TEST (Renderer, AStateLearntInEitherFullBandModeRendersInEither)
{
    const auto folder = juce::File::createTempFile ("zd9-render-fullband");
    folder.createDirectory();
    const auto length = (int) (kRate * 3);
    // The noise and the two input channels use four different seeds; only the first input channel
    // carries a 90 Hz tone.
    const auto noise = audioOf ({ signals::rumbleHumAndHiss (length, kRate, 4), signals::rumbleHumAndHiss (length, kRate, 5) });
    const std::vector<std::vector<float>> input { mix (signals::sine (length, 90.0, kRate, 0.2f), signals::rumbleHumAndHiss (length, kRate, 6)),
                                                  signals::rumbleHumAndHiss (length, kRate, 7) };

    // Index 0 holds the state learnt with full band off, index 1 the one learnt with it on.
    juce::File states[2];
    for (const bool fullBand : { false, true })
    {
        states[fullBand ? 1 : 0] = folder.getChildFile (fullBand ? "on.zd9state" : "off.zd9state");
        auto scratch = audioOf (input);
        // Each state is learnt from the separate noise audio with fullBand set to 0 or 1; the
        // scratch output is thrown away.
        const auto learning = optionsFor ({ "--save-state", states[fullBand ? 1 : 0].getFullPathName(), "--set",
                                            fullBand ? "fullBand=1" : "fullBand=0", "--noise", "noise.wav" });
        ASSERT_TRUE (OfflineRenderer (learning).process (scratch, noise).ok);
    }

    for (const bool channelThreads : { false, true })
        for (const bool renderedIn : { false, true })
        {
            juce::AudioBuffer<float> rendered[2];
            for (const bool learntIn : { false, true })
            {
                auto audio = audioOf (input);
                const auto options = optionsFor ({ "--state", states[learntIn ? 1 : 0].getFullPathName(), "--set",
                                                   renderedIn ? "fullBand=on" : "fullBand=off" });
                OfflineRenderer renderer (options);
                renderer.useChannelThreads (channelThreads);
                ASSERT_TRUE (renderer.process (audio, std::nullopt).ok);
                rendered[learntIn ? 1 : 0] = audio.samples;
            }
            // For each render mode, the output from the state learnt off must equal the output
            // from the state learnt on, exactly, in both channels.
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (channel (rendered[0], ch), channel (rendered[1], ch))
                    << "rendered " << (renderedIn ? "on" : "off") << ", channel " << ch << (channelThreads ? ", two threads" : "");
        }
    folder.deleteRecursively();
}

// A noise file is read in pieces as the learn pass goes, whatever its length: a long one is never
// held whole, and one at the wrong rate is refused from its header before its audio is read.
TEST (Renderer, ANoiseFileIsStreamedNotHeldWhole)
{
    // The test is skipped, not failed, when allocations cannot be counted.
    if (! allocationCountingAvailable())
        GTEST_SKIP() << "the allocator cannot be watched in this build";

    const auto folder = juce::File::createTempFile ("zd9-long-noise");
    folder.createDirectory();
    const auto path = [&folder] (const char* name) { return std::filesystem::path (folder.getChildFile (name).getFullPathName().toStdString()); };
    constexpr double rate = 8000.0;
    juce::String error;

    // Twenty minutes of noise: 9.6 million samples, 38 MB as floats.
    {
        auto writer = AudioFileIO::Writer::open (path ("noise.wav"), audioOf ({ { 0.0f } }, rate), 1, error);
        ASSERT_NE (writer, nullptr) << error;
        // One minute is 480000 samples at 8 kHz, written twenty times, so the test itself never
        // holds the whole file.
        const auto minute = audioOf ({ signals::whiteNoise ((int) rate * 60, 0.01f, 1) }, rate);
        for (int m = 0; m < 20; ++m)
            ASSERT_TRUE (writer->write (minute.samples, 0, minute.samples.getNumSamples()));
        ASSERT_TRUE (writer->finish (error)) << error;
    }
    ASSERT_TRUE (AudioFileIO::write (audioOf ({ mix (signals::sine ((int) rate * 2, 440.0, rate, 0.3f), signals::whiteNoise ((int) rate * 2, 0.01f, 2)) }, rate),
                                     path ("in.wav"), error)) << error;
    // This noise file runs at twice the input's rate, to be refused from its header.
    ASSERT_TRUE (AudioFileIO::write (audioOf ({ signals::whiteNoise ((int) rate, 0.01f, 3) }, 16000.0), path ("noise16k.wav"), error)) << error;

    struct Case
    {
        const char* noise;
        bool ok;
        juce::String error;
    };
    // Each case gives a noise file, whether the render should succeed, and text the error must
    // contain.
    for (const auto& c : { Case { "noise.wav", true, {} }, Case { "noise16k.wav", false, "the noise file runs at 16000 Hz and the input at 8000 Hz" } })
    {
        const auto options = optionsFor ({ "--noise", juce::String (path (c.noise).string()) });
        // Counts allocations only inside this scope, which covers the render.
        ScopedAllocationCount count;
        // render is given file paths, so the renderer reads and writes the files itself instead of
        // taking audio in memory.
        const auto result = OfflineRenderer (options).render (path ("in.wav"), path ("out.wav"));
        EXPECT_EQ (result.ok, c.ok) << c.noise << ": " << result.error;
        EXPECT_TRUE (result.error.contains (c.error)) << result.error;
        // 4 << 20 bytes is 4 MiB, about a tenth of the 38 MB noise; the refused case must stay
        // under it too, showing it stops before reading audio.
        EXPECT_LT (count.largestBytes(), (size_t) 4 << 20) << c.noise << ": nothing near the noise file's size is held";
    }
    folder.deleteRecursively();
}

// The quality-control thumbnails and peaks are taken on the way: the render is the same bit for
// bit with them or without, and a folder that cannot take them costs the pictures, not the file.
TEST (RendererQuality, ThumbnailsAndPeaksLeaveTheRenderAsItIs)
{
    const auto length = (int) (kRate * 3);
    auto noisy = signals::whiteNoise (length, 0.05f, 3);
    // One spike sets the input peak that peakInDb must report.
    noisy[100] = 0.75f; // the input's peak
    const auto options = optionsFor ({ "--learn", "0:1" });

    // The reference render is made without pictures, from the same options and input.
    auto plain = audioOf ({ noisy, noisy });
    ASSERT_TRUE (OfflineRenderer (options).process (plain, std::nullopt).ok);

    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto stem = folder.getFile().getChildFile ("file1").getFullPathName().toStdString();
    OfflineRenderer drawing (options);
    // The stem is a prefix: the pictures are written as "file1-before.png", "file1-after.png" and
    // "file1-removed.png" beside it.
    drawing.drawThumbnails (stem);
    auto drawn = audioOf ({ noisy, noisy });
    const auto result = drawing.process (drawn, std::nullopt);
    ASSERT_TRUE (result.ok) << result.error;
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (channel (drawn.samples, ch), channel (plain.samples, ch)) << "channel " << ch;

    ASSERT_TRUE (result.peakInDb && result.peakOutDb);
    EXPECT_NEAR (*result.peakInDb, juce::Decibels::gainToDecibels (0.75f), 1.0e-3);
    // The output peak is compared with the plain render, which the loop above has shown equals the
    // drawn one.
    EXPECT_NEAR (*result.peakOutDb, juce::Decibels::gainToDecibels (plain.samples.getMagnitude (0, length)), 1.0e-3);
    ASSERT_TRUE (result.thumbnails.has_value());
    for (const char* suffix : { "-before.png", "-after.png", "-removed.png" })
    {
        const auto png = folder.getFile().getChildFile (juce::String ("file1") + suffix);
        const auto image = juce::ImageFileFormat::loadFrom (png);
        EXPECT_EQ (image.getWidth(), 200) << suffix;
        EXPECT_EQ (image.getHeight(), 64) << suffix;
    }

    OfflineRenderer nowhere (options);
    // The "missing" folder does not exist, so the pictures cannot be written; the render must
    // still succeed, without thumbnails and with a warning.
    nowhere.drawThumbnails (folder.getFile().getChildFile ("missing/file1").getFullPathName().toStdString());
    auto again = audioOf ({ noisy, noisy });
    const auto withoutPictures = nowhere.process (again, std::nullopt);
    EXPECT_TRUE (withoutPictures.ok) << withoutPictures.error;
    EXPECT_FALSE (withoutPictures.thumbnails.has_value());
    EXPECT_TRUE (withoutPictures.warning.contains ("no thumbnails")) << withoutPictures.warning;
}
