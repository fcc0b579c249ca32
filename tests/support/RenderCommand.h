#pragma once

// zd9-render run as a separate process, and audio files written and inspected through JUCE's own
// formats (an independent reader of what the renderer writes).
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <vector>

namespace renderCommand
{
struct Run
{
    int exitCode = -1;
    juce::String output;
};

inline Run runCommand (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};
    const auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    return { (int) process.getExitCode(), text };
}

inline Run runRender (const juce::StringArray& args)
{
    juce::StringArray command { ZD9_RENDER_PATH };
    command.addArray (args);
    return runCommand (command);
}

// zd9-render started by sh after `shellCommands` (limits, traps), which it inherits.
inline Run runRenderAfter (const juce::String& shellCommands, const juce::StringArray& args)
{
    juce::StringArray command { "/bin/sh", "-c", shellCommands + "; exec \"$0\" \"$@\"", ZD9_RENDER_PATH };
    command.addArray (args);
    return runCommand (command);
}

// For inputs that could make the renderer wait (a named pipe): coreutils' timeout stops it, and
// the exit code is then 124.
inline Run runRenderWithin (int seconds, const juce::StringArray& args)
{
    juce::StringArray command { "timeout", "-k", "5", juce::String (seconds), ZD9_RENDER_PATH };
    command.addArray (args);
    return runCommand (command);
}

inline void writeAudio (const juce::File& file, const std::vector<std::vector<float>>& channels, double rate, int bits)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    ASSERT_NE (format, nullptr);
    file.deleteFile();
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, (unsigned int) channels.size(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    juce::AudioBuffer<float> buffer ((int) channels.size(), (int) channels[0].size());
    for (size_t ch = 0; ch < channels.size(); ++ch)
        buffer.copyFrom ((int) ch, 0, channels[ch].data(), (int) channels[ch].size());
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

struct FileInfo
{
    double rate = 0;
    int channels = 0, bits = 0;
    juce::int64 length = 0;
};

inline FileInfo infoOf (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    return { reader->sampleRate, (int) reader->numChannels, (int) reader->bitsPerSample, reader->lengthInSamples };
}
} // namespace renderCommand
