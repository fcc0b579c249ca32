#pragma once

#include "dsp/ParametricEq.h"
#include "dsp/SpectralEngine.h"
#include "plugin/ChannelWorker.h"
#include "plugin/NoiseProfileFile.h"
#include "plugin/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

class FeedbackClientRegistry;

// The plug-in's processor: owns the parameters, the two channel engines, the EQ, the output gain,
// the dry delay and the bypass crossfade, and runs the whole chain on the host's audio thread.
class PluginProcessor : public juce::AudioProcessor,
                               private juce::AudioProcessorValueTreeState::Listener
{
public:
    // The latency reported to the host and the length of the dry delay.
    static constexpr int kLatencySamples = 2560;
    static constexpr int kStateVersion = 1;
    static constexpr double kCrossfadeSeconds = 0.02;
    // Finite samples beyond this are clamped on input, so they cannot poison filter states.
    static constexpr float kMaxInputMagnitude = 1.0e6f;

    PluginProcessor();
    ~PluginProcessor() override;

    const juce::String getName() const override { return "ZD-9"; }

    void prepareToPlay (double newSampleRate, int maximumBlockSize) override;
    void releaseResources() override;

    using AudioProcessor::processBlock;
    using AudioProcessor::processBlockBypassed;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParam; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // Named, because hosts and Steinberg's validator reject an unnamed program.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Asks for a learn pass at the next block that is not bypassed (the editor's learn button).
    void requestLearning() noexcept { learnRequested.store (true); }

    // --- Noise profiles as files (message thread; PluginProcessorProfiles.cpp) ---------------------
    // True while a profile is held (learnt, restored or loaded, even before the audio thread has
    // taken it over): what saving one needs.
    bool hasNoiseProfile() const { return engineL.currentProfile().ready; }

    // The profile as a file holds it: one channel per channel of the instance, and a note of where
    // it came from.
    NoiseProfileFile::Profile getNoiseProfile() const;

    // Hands the engines a profile as a restore does: staged here, taken over by the audio thread at
    // the start of its next block (a running learn pass ends unfinished), never waited for. A mono
    // profile serves both channels, a stereo one a mono instance as the mean of its channels; one
    // from another rate is mapped by frequency. A learn request not yet served is dropped, and the
    // host is told the project changed.
    void useNoiseProfile (const NoiseProfileFile::Profile& profile);

    // The same through a file; false, with `error` naming the file, and nothing changed, when it
    // cannot be written or read.
    bool saveNoiseProfile (const juce::File& file, juce::String& error) const;
    bool loadNoiseProfile (const juce::File& file, juce::String& error);

    // True between an EQ parameter change and the block that recomputes the coefficients.
    bool isEqUpdatePending() const noexcept { return eqDirty.load(); }

    juce::AudioProcessorValueTreeState apvts;

    // The learn pass as the renderer follows it: running, and how far (0..1), read off the left
    // channel (both channels learn together).
    bool isLearnPassRunning() const noexcept { return engineL.learning.load(); }
    float getLearnProgress() const noexcept { return engineL.learnProgress.load(); }

    // The noise monitor (the output is what would be removed), per channel: 0 left, 1 right.
    void setNoiseMonitor (int channel, bool on) noexcept { (channel == 0 ? engineL : engineR).noiseMonitor = on; }
    bool isNoiseMonitorOn (int channel) const noexcept { return (channel == 0 ? engineL : engineR).noiseMonitor.load(); }

    // The editor reads its analysis data from the left engine and writes both monitor flags.
    SpectralEngine& getLeftEngine() noexcept { return engineL; }
    SpectralEngine& getRightEngine() noexcept { return engineR; }

    // The offline renderer's second thread for the right channel (nullptr: both on the caller's).
    // Set only while no block runs; the worker must outlive its use here.
    void setChannelWorker (ChannelWorker* worker) noexcept { channelWorker = worker; }

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    float param (zd9::ParamIndex index) const noexcept { return paramValues[index]->load(); }
    bool switchOn (zd9::ParamIndex index) const noexcept { return zd9::isSwitchOn (param (index)); }

    void updateEqCoefficients() noexcept;
    void pushDryDelay (const juce::AudioBuffer<float>& buffer, int numSamples);
    void sanitiseInput (juce::AudioBuffer<float>& buffer) noexcept;
    void serviceLearnCycle (bool bypassed);
    void runChannels (juce::AudioBuffer<float>& buffer, float amount,
                      const std::array<bool, ParametricEq::kNumBands>& bandEnabled) noexcept;
    void restoreDocument (juce::XmlElement& root);
    juce::String describeProfileOrigin() const;
    void applyBypassCrossfade (juce::AudioBuffer<float>& buffer) noexcept;

    std::array<std::atomic<float>*, zd9::kNumParameters> paramValues {};

    SpectralEngine engineL;
    SpectralEngine engineR;
    ParametricEq eqFilters;
    juce::dsp::Gain<float> outputGainStage;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> noiseAmountSmoother;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> resoAmountSmoother;

    std::atomic<bool> eqDirty { false };
    std::atomic<bool> learnRequested { false };
    bool wasLearning = false;

    // Where the profile held came from, for the note a saved profile file carries.
    enum class ProfileOrigin
    {
        none,
        learnt,  // a pass finished here, at learntAtMs
        project, // a host's state was restored
        file     // loaded from a file, whose note is loadedNote
    };
    std::atomic<ProfileOrigin> profileOrigin { ProfileOrigin::none };
    std::atomic<juce::int64> learntAtMs { 0 };
    juce::String loadedNote; // message thread
    std::atomic<bool> prepared { false }; // between prepareToPlay and releaseResources

    double sampleRate = 44100.0;

    // One channel's share of a block: its engine, then its EQ bands.
    struct ChannelJob final : ChannelWorker::Job
    {
        ChannelJob (SpectralEngine* e, ParametricEq* q, const std::array<bool, ParametricEq::kNumBands>* bands, int ch,
                    float* s, int n, float a) noexcept
            : engine (e), eq (q), bandEnabled (bands), channel (ch), samples (s), numSamples (n), amount (a) {}
        void run() noexcept override;

        SpectralEngine* engine;
        ParametricEq* eq;
        const std::array<bool, ParametricEq::kNumBands>* bandEnabled;
        int channel;
        float* samples;
        int numSamples;
        float amount;
    };

    ChannelWorker* channelWorker = nullptr;

    std::array<std::vector<float>, 2> dryDelay;
    int dryDelayWritePos = 0;
    juce::AudioParameterBool* bypassParam = nullptr;
    juce::AudioBuffer<float> dryBuffer { 2, 0 };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bypassMix;

    // Feedback requests may outlive the editor that sent them, but not the last instance of the
    // plug-in: the registry then cancels and joins them, before the module can be unloaded.
    juce::SharedResourcePointer<FeedbackClientRegistry> feedbackClients;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
