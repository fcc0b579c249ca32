// A write that fails part-way (the disk full, a file size limit) fails the file, says why, and
// leaves nothing under its final name, for every output format, whichever write, flush or close it was.
#include "support/Signals.h"
#include "tools/render/AudioFileIO.h"

#include <gtest/gtest.h>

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

    // Limits inside the header, inside the audio, and a few bytes short of the whole file.
    for (const char* name : { "out.wav", "out.aiff", "out.flac" })
        for (const rlim_t limit : { (rlim_t) 20, (rlim_t) 40000, (rlim_t) 250000 })
        {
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
