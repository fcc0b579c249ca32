// The plug-in run over a recording through the host, as a host renders a track with a saved state,
// and the comparison of two platforms' renders of the same recording with the same state.
#include "HostCheck.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <optional>

namespace
{
constexpr double kRecordingRate = 48000.0;
constexpr double kLeadInSeconds = 10.0; // noise alone: the learn pass needs 8 s of audible input
constexpr double kRecordingSeconds = 16.0;
constexpr int kRenderBlockSize = 512;   // the block size the renderer is run with for comparison

// Two builds of the same code on different systems agree only as closely as their C maths
// libraries: glibc's and MinGW's cosf already differ in the last bit for 29 of the Hann window's
// 2048 values, and the parameters' skewed ranges and the EQ's design go through pow, exp and log.
// Measured between Linux and Wine on the recording below: -143 dB RMS (peak 4.5e-8, a unit in the
// last place) with every section off, -144 dB with only noise reduction, -116 dB with two peak
// bands, and -86 dB (peak 1.5e-5) with a high-pass at 80 Hz, the EQ setting most sensitive to
// them; every section on together: -87 dB, peak 1.9e-5. The bound leaves room over that and is
// still far below what a state not applied, a sample of offset or a section left out causes
// (-20 dB and worse).
constexpr double kMaxDifferenceDb = -75.0; // RMS of the difference against the reference's RMS
constexpr float kMaxPeakDifference = 1.0e-4f;

double toDb (double ratio) { return 20.0 * std::log10 (juce::jmax (ratio, 1.0e-12)); }

double rms (const juce::AudioBuffer<float>& audio, int start, int end)
{
    double sum = 0.0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = start; i < end; ++i)
            sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);
    return std::sqrt (sum / juce::jmax (1, audio.getNumChannels() * (end - start)));
}

struct Recording
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

std::optional<Recording> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    Recording recording;
    recording.sampleRate = reader->sampleRate;
    recording.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&recording.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return recording;
}

bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& samples, int start, int length, double rate)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) samples.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (samples, start, length);
}
} // namespace

// Hosts keep a VST3 plug-in's state as JUCE's hosting layer does: the component's own state (the
// blob zd9-render --save-state writes) base-64 encoded inside a VST3PluginState document. A state
// already in that form is kept as it is.
juce::MemoryBlock asHostState (const juce::MemoryBlock& savedState)
{
    if (const auto document = juce::AudioProcessor::getXmlFromBinary (savedState.getData(), (int) savedState.getSize()))
        if (document->hasTagName ("VST3PluginState"))
            return savedState;

    juce::XmlElement document ("VST3PluginState");
    document.createNewChildElement ("IComponent")->addTextElement (savedState.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (document, hostState);
    return hostState;
}

void renderFile (juce::AudioPluginInstance& plugin, const juce::File& stateFile, const juce::File& inputFile, const juce::File& outputFile)
{
    juce::MemoryBlock saved;
    check (stateFile.loadFileAsData (saved) && saved.getSize() > 0, "state read from " + stateFile.getFullPathName());
    const auto hostState = asHostState (saved);
    plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());

    auto input = readWav (inputFile);
    check (input.has_value() && input->samples.getNumChannels() == 2, "stereo recording read from " + inputFile.getFullPathName());
    if (! input.has_value() || input->samples.getNumChannels() != 2)
        return;

    // A fresh stream, as a host starts a render: the state restored, the processor prepared anew.
    plugin.releaseResources();
    plugin.setPlayConfigDetails (2, 2, input->sampleRate, kRenderBlockSize);
    plugin.prepareToPlay (input->sampleRate, kRenderBlockSize);
    const auto latency = plugin.getLatencySamples();
    const auto length = input->samples.getNumSamples();

    // The recording followed by the latency's worth of silence, processed in place; the output then
    // lines up with the input from `latency` on.
    juce::AudioBuffer<float> audio (2, length + latency);
    audio.clear();
    for (int ch = 0; ch < 2; ++ch)
        audio.copyFrom (ch, 0, input->samples, ch, 0, length);

    juce::MidiBuffer midi;
    bool finite = true;
    for (int position = 0; position < audio.getNumSamples(); position += kRenderBlockSize)
    {
        const auto count = juce::jmin (kRenderBlockSize, audio.getNumSamples() - position);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, position, count);
        plugin.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < count; ++i)
                finite = finite && std::isfinite (block.getSample (ch, i));
    }
    check (finite, "finite output over the whole recording");
    check (writeFloatWav (outputFile, audio, latency, length, input->sampleRate),
           "render written to " + outputFile.getFullPathName() + " (latency " + juce::String (latency) + " compensated)");
}

// Stereo, 48 kHz, 32-bit float: hiss and mains hum, different in each channel, alone for the
// lead-in and then under harmonic bursts like voiced syllables.
int writeTestRecording (const juce::File& output)
{
    const auto length = (int) (kRecordingSeconds * kRecordingRate);
    const auto leadIn = (int) (kLeadInSeconds * kRecordingRate);
    juce::AudioBuffer<float> audio (2, length);

    juce::Random random (20240517);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
        {
            const auto t = i / kRecordingRate;
            const auto hum = 0.004 * std::sin (juce::MathConstants<double>::twoPi * 50.0 * t + ch)
                           + 0.002 * std::sin (juce::MathConstants<double>::twoPi * 150.0 * t);
            audio.setSample (ch, i, (float) (hum + 0.01 * (2.0 * random.nextDouble() - 1.0)));
        }

    for (int i = leadIn; i < length; ++i)
    {
        const auto t = (i - leadIn) / kRecordingRate;
        const auto phase = std::fmod (t, 0.5);
        const auto gate = phase < 0.25 ? std::sin (juce::MathConstants<double>::pi * phase / 0.25) : 0.0;
        const auto f0 = 160.0 + 35.0 * std::floor (t / 0.5);
        double voice = 0.0;
        for (int h = 1; h <= 10; ++h)
            voice += std::sin (juce::MathConstants<double>::twoPi * f0 * h * t) / h;
        for (int ch = 0; ch < 2; ++ch)
            audio.addSample (ch, i, (float) (0.1 * gate * voice));
    }

    const auto written = writeFloatWav (output, audio, 0, length, kRecordingRate);
    check (written, "test recording written to " + output.getFullPathName() + " (" + juce::String (kLeadInSeconds)
                        + " s of noise, then bursts; " + juce::String (kRecordingSeconds) + " s)");
    return written ? 0 : 1;
}

// `other` must be `reference` within the tolerance above, and `reference` must have cleaned the
// noise of `input`'s lead-in, so that the two are not merely alike in passing the input through.
int compareRenders (const juce::File& inputFile, const juce::File& referenceFile, const juce::File& otherFile)
{
    const auto input = readWav (inputFile);
    const auto reference = readWav (referenceFile);
    const auto other = readWav (otherFile);
    check (input && reference && other, "the recording and both renders read");
    if (! (input && reference && other))
        return 1;

    const auto& x = input->samples;
    const auto& a = reference->samples;
    const auto& b = other->samples;
    const auto sameShape = a.getNumChannels() == x.getNumChannels() && b.getNumChannels() == x.getNumChannels()
                        && a.getNumSamples() == x.getNumSamples() && b.getNumSamples() == x.getNumSamples();
    check (sameShape, "both renders keep the recording's channels and length");
    if (! sameShape)
        return 1;

    // The lead-in past the reduction's settling time.
    const auto settle = (int) (1.0 * input->sampleRate);
    const auto leadInEnd = (int) (kLeadInSeconds * input->sampleRate);
    const auto reductionDb = toDb (rms (a, settle, leadInEnd) / rms (x, settle, leadInEnd));
    check (reductionDb < -6.0, "the reference removes the lead-in's noise: " + juce::String (reductionDb, 1) + " dB");

    juce::AudioBuffer<float> difference (b);
    for (int ch = 0; ch < difference.getNumChannels(); ++ch)
        difference.addFrom (ch, 0, a, ch, 0, a.getNumSamples(), -1.0f);
    const auto n = a.getNumSamples();
    const auto differenceDb = toDb (rms (difference, 0, n) / rms (a, 0, n));
    const auto peak = difference.getMagnitude (0, n);
    std::cout << "  difference: " << juce::String (differenceDb, 1) << " dB below the reference, peak "
              << juce::String (peak, 9) << " (" << juce::String (toDb (peak), 1) << " dBFS)"
              << (peak == 0.0f ? ", identical" : "") << "\n";
    check (differenceDb < kMaxDifferenceDb && peak < kMaxPeakDifference,
           "the renders agree within " + juce::String (kMaxDifferenceDb, 0) + " dB RMS and a peak of "
               + juce::String (kMaxPeakDifference, 6));
    return failureCount() == 0 ? 0 : 1;
}
