// What the writers keep of the audio (floating point stays floating point where the format has it,
// and clipping is told), and a write that fails part-way (the disk full, a file size limit): it
// fails the file, says why, and leaves nothing under its final name, for every output format,
// whichever write, flush or close it was.
#include "support/Signals.h"
#include "tools/render/formats/AudioFileIO.h"
#include "tools/render/files/FilePaths.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
// Stereo audio at 48 kHz whose left channel has `loud` samples at `peak` (alternating in sign)
// and everything else well inside full scale.
AudioFileIO::Audio audioPeakingAt (float peak, int loud, bool floatingPoint, int bits)
{
    AudioFileIO::Audio audio;
    audio.sampleRate = 48000.0;
    audio.bitsPerSample = bits;
    audio.floatingPoint = floatingPoint;
    audio.samples.setSize (2, 4800);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto noise = signals::whiteNoise (4800, 0.25f, ch + 1);
        audio.samples.copyFrom (ch, 0, noise.data(), 4800);
    }
    for (int i = 0; i < loud; ++i)
        audio.samples.setSample (0, 1000 + 100 * i, i % 2 == 0 ? peak : -peak);
    return audio;
}

float peakOf (const juce::AudioBuffer<float>& audio)
{
    float peak = 0.0f;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        peak = juce::jmax (peak, audio.getMagnitude (ch, 0, audio.getNumSamples()));
    return peak;
}
} // namespace

// Floating-point input keeps its headroom in WAV and AIFF (as AIFF-C 'fl32'); where the output
// must be integers, every sample past full scale is clipped and the writer says how many and the
// peak, naming the file; and only then.
TEST (AudioFileWriting, FloatingPointKeepsItsHeadroomOrTheClippingIsTold)
{
    const auto folder = juce::File::createTempFile ("zd9-write-float");
    folder.createDirectory();

    struct Case
    {
        const char* name;
        bool floatInput;
        int inputBits;
        float peak;
        bool floatOutput;
        int outputBits;
        const char* warning; // empty when nothing is clipped
    };
    const Case cases[] = {
        { "float.wav", true, 32, 4.0f, true, 32, "" },
        { "float.aiff", true, 32, 4.0f, true, 32, "" },
        { "double.aif", true, 64, 4.0f, true, 32, "" },
        { "float.flac", true, 32, 4.0f, false, 24, "7 samples were clipped at full scale: the audio peaks at +12.0 dBFS, and 24-bit FLAC" },
        { "quiet.flac", true, 32, 0.5f, false, 24, "" },
        { "integers.aiff", false, 16, 2.0f, false, 16, "7 samples were clipped at full scale: the audio peaks at +6.0 dBFS, and 16-bit AIFF" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto audio = audioPeakingAt (c.peak, 7, c.floatInput, c.inputBits);
        const auto file = folder.getChildFile (c.name);
        juce::String error;
        auto writer = AudioFileIO::Writer::open (toStdPath (file), audio, 2, error);
        ASSERT_NE (writer, nullptr) << error;
        // In two pieces, the second from the middle of the buffer.
        ASSERT_TRUE (writer->write (audio.samples, 0, 1234)) << writer->error();
        ASSERT_TRUE (writer->write (audio.samples, 1234, 4800 - 1234)) << writer->error();
        ASSERT_TRUE (writer->finish (error)) << error;

        if (*c.warning == 0)
            EXPECT_TRUE (writer->warning().isEmpty()) << writer->warning();
        else
            EXPECT_EQ (writer->warning(), "'" + file.getFullPathName() + "': " + c.warning + " holds no more than 0 dBFS");

        const auto back = AudioFileIO::read (file, error);
        ASSERT_TRUE (back.has_value()) << error;
        EXPECT_EQ (back->floatingPoint, c.floatOutput);
        EXPECT_EQ (back->bitsPerSample, c.outputBits);
        EXPECT_EQ (back->sampleRate, 48000.0);
        ASSERT_EQ (back->samples.getNumSamples(), 4800);
        if (c.floatOutput)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 4800; ++i)
                    ASSERT_EQ (back->samples.getSample (ch, i), audio.samples.getSample (ch, i)) << ch << ", " << i;
        }
        else
        {
            EXPECT_LE (peakOf (back->samples), 1.0f);
        }
    }

    // JUCE's own AIFF reader, independent of ours, reads the float AIFF-C the same.
    juce::AiffAudioFormat aiff;
    std::unique_ptr<juce::AudioFormatReader> reader (aiff.createReaderFor (folder.getChildFile ("float.aiff").createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->lengthInSamples, 4800);
    juce::AudioBuffer<float> juceRead (2, 4800);
    ASSERT_TRUE (reader->read (&juceRead, 0, 4800, 0, true, true));
    const auto expected = audioPeakingAt (4.0f, 7, true, 32);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4800; ++i)
            ASSERT_EQ (juceRead.getSample (ch, i), expected.samples.getSample (ch, i)) << ch << ", " << i;

    folder.deleteRecursively();
}

#if JUCE_LINUX
 #include <csignal>
 #include <sys/resource.h>

namespace
{
// Lowers this process's file size limit for the test's lifetime; writes past it fail with EFBIG
// (the signal that would otherwise end the process is ignored meanwhile).
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &saved);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        auto lowered = saved;
        lowered.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &lowered);
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit saved {};
    void (*previousHandler) (int) = nullptr;
};
} // namespace

TEST (AudioFileWriting, AFailedWriteLeavesNothingUnderTheFinalName)
{
    const auto folder = juce::File::createTempFile ("zd9-write-fail");
    folder.createDirectory();

    AudioFileIO::Audio audio;
    audio.sampleRate = 48000.0;
    audio.bitsPerSample = 24;
    audio.samples.setSize (2, 48000);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto noise = signals::whiteNoise (48000, 0.3f, ch + 1);
        audio.samples.copyFrom (ch, 0, noise.data(), 48000);
    }

    // Limits inside the header, inside the audio, and a few bytes short of the whole file; integer
    // and floating-point audio (float AIFF-C has a writer of its own).
    for (const bool floatingPoint : { false, true })
        for (const char* name : { "out.wav", "out.aiff", "out.flac" })
            for (const rlim_t limit : { (rlim_t) 20, (rlim_t) 40000, (rlim_t) 250000 })
            {
                audio.floatingPoint = floatingPoint;
                audio.bitsPerSample = floatingPoint ? 32 : 24;
                const auto target = folder.getChildFile (name);
                juce::String error;
                bool written = false;
                {
                    const FileSizeLimit limited (limit);
                    written = AudioFileIO::write (audio, target, error);
                }
                EXPECT_FALSE (written) << name << " with " << (long) limit << " bytes";
                EXPECT_TRUE (error.startsWith ("cannot write '" + target.getFullPathName() + "': ")) << error;
                EXPECT_TRUE (error.endsWith (" failed: File too large")) << error;
                // Neither the target nor the hidden partial file it was written as.
                EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no).size(), 0) << name;
            }

    // Without the limit, the same files are written whole.
    for (const char* name : { "out.wav", "out.aiff", "out.flac" })
    {
        juce::String error;
        EXPECT_TRUE (AudioFileIO::write (audio, folder.getChildFile (name), error)) << error;
        EXPECT_TRUE (AudioFileIO::read (folder.getChildFile (name), error).has_value()) << error;
    }
    folder.deleteRecursively();
}
#endif
