/*
 * The plug-in's audio processor. Each block is cleaned, a dry copy is delayed by kLatencySamples,
 * and EQ coefficients are redesigned when a listened parameter has moved. Learn requests are
 * served, each channel runs its engine and then its EQ (the right one on a ChannelWorker when one
 * is installed), output gain is applied, and the result crossfades towards the delayed dry copy
 * for bypass. Parameter listeners only set atomic flags, which processBlock acts on at its next
 * block. prepareToPlay sizes the buffers, resets the smoothers and designs the EQ before
 * processing.
 */
#include "plugin/PluginProcessor.h"

#include "plugin/ParameterLayout.h"
#include "ui/PluginEditor.h"

#include <cmath>

using namespace zd9;

namespace
{
// The parameters the processor listens to: the learn switch and every EQ design input. The band
// enables are read in every block instead.
constexpr std::array<ParamIndex, 15> kListenedParameters {
    pIsLearning,
    pEq1Type, pEq1Freq, pEq1Gain, pEq1Q,
    pEq2Freq, pEq2Gain, pEq2Q,
    pEq3Freq, pEq3Gain, pEq3Q,
    pEq4Type, pEq4Freq, pEq4Gain, pEq4Q,
};

int crossfadeSteps (double rate)
{
    // The crossfade time is rounded down to whole samples; every smoother ramps over this many
    // steps.
    return (int) std::floor (rate * PluginProcessor::kCrossfadeSeconds);
}
} // namespace

PluginProcessor::PluginProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Parameters", createParameterLayout())
{
    // The engines' shared tables are built before any engine is prepared or run.
    SpectralEngine::buildSharedTables();

    // Pointers to the raw atomic values are kept so that param() reads a value with no lookup by
    // name.
    for (size_t i = 0; i < kNumParameters; ++i)
        paramValues[i] = apvts.getRawParameterValue (kParameterTable[i].id);

    for (auto index : kListenedParameters)
        apvts.addParameterListener (paramId (index), this);

    // Each dry line starts as kLatencySamples zeros, so the first kLatencySamples of dry output
    // are silence.
    for (auto& line : dryDelay)
        line.assign ((size_t) kLatencySamples, 0.0f);

    // The assertion catches a table change that would stop the bypass row from being a switch.
    bypassParam = dynamic_cast<juce::AudioParameterBool*> (apvts.getParameter (paramId (pHostBypass)));
    jassert (bypassParam != nullptr);

    // Hosts read the latency before the first prepareToPlay; report it from the start.
    setLatencySamples (kLatencySamples);
}

PluginProcessor::~PluginProcessor()
{
    for (auto index : kListenedParameters)
        apvts.removeParameterListener (paramId (index), this);
}

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();

    // Only mono or stereo is accepted, with input matching output; mono in and stereo out, for
    // example, is refused.
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == out;
}

void PluginProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Only a value above one half requests a pass. A return to 0, including the one
    // serviceLearnCycle sends when a pass ends, changes nothing here.
    if (parameterID == paramId (pIsLearning))
    {
        if (newValue > 0.5f)
            learnRequested.store (true);
        return;
    }

    // Every other listened id is an EQ design input; only a flag is set here, and the audio thread
    // redesigns at its next block.
    eqDirty.store (true);
}

void PluginProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;

    engineL.prepare (sampleRate);
    engineR.prepare (sampleRate);

    // The gain stage is prepared for two channels and for a block of at least one sample.
    outputGainStage.prepare ({ sampleRate, (juce::uint32) juce::jmax (1, maximumBlockSize), 2 });
    // The gain starts at unity, and each block then sets it to the parameter's value.
    outputGainStage.setGainDecibels (0.0f);

    const auto steps = crossfadeSteps (sampleRate);
    noiseAmountSmoother.reset (steps);
    // Jumping to the current value means that no ramp starts from a stale value left over from
    // before.
    noiseAmountSmoother.setCurrentAndTargetValue (param (pNoiseAmount));
    resoAmountSmoother.reset (steps);
    resoAmountSmoother.setCurrentAndTargetValue (param (pResoAmount));

    eqFilters.reset();

    // Clearing the lines and the dry buffer stops audio from the previous run from reappearing
    // after another prepare.
    for (auto& line : dryDelay)
        line.assign ((size_t) kLatencySamples, 0.0f);
    dryDelayWritePos = 0;

    dryBuffer.setSize (2, juce::jmax (1, maximumBlockSize));
    dryBuffer.clear();

    bypassMix.reset (steps);
    // 1 means all dry, so a bypassed instance starts fully bypassed instead of fading in.
    bypassMix.setCurrentAndTargetValue (switchOn (pHostBypass) ? 1.0f : 0.0f);

    updateEqCoefficients();

    setLatencySamples (kLatencySamples);
    // The flag is set only once everything above is ready.
    prepared = true;
}

void PluginProcessor::releaseResources()
{
    // The flag is cleared before the engines and filters are reset.
    prepared = false;
    engineL.reset();
    engineR.reset();
    eqFilters.reset();
}

void PluginProcessor::updateEqCoefficients() noexcept
{
    const auto band = [this] (ParametricEq::Shape shape, ParamIndex freq, ParamIndex gain, ParamIndex q)
    {
        return ParametricEq::Band { shape, param (freq), param (gain), param (q) };
    };

    using Shape = ParametricEq::Shape;
    const ParametricEq::Bands bands {
        band (switchOn (pEq1Type) ? Shape::peak : Shape::highPass, pEq1Freq, pEq1Gain, pEq1Q),
        band (Shape::peak, pEq2Freq, pEq2Gain, pEq2Q),
        band (Shape::peak, pEq3Freq, pEq3Gain, pEq3Q),
        band (switchOn (pEq4Type) ? Shape::peak : Shape::lowPass, pEq4Freq, pEq4Gain, pEq4Q),
    };

    eqFilters.setBands (bands, sampleRate);
}

void PluginProcessor::sanitiseInput (juce::AudioBuffer<float>& buffer) noexcept
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto x = samples[i];
            // NaN and infinities become 0, and finite samples are clamped to plus or minus
            // kMaxInputMagnitude, so one bad sample cannot poison the state of an engine or a
            // filter.
            samples[i] = std::isfinite (x) ? juce::jlimit (-kMaxInputMagnitude, kMaxInputMagnitude, x) : 0.0f;
        }
    }
}

void PluginProcessor::pushDryDelay (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    // Only a host block longer than the prepared maximum gets here with a too-small buffer.
    if (dryBuffer.getNumChannels() < 2 || dryBuffer.getNumSamples() < numSamples)
        dryBuffer.setSize (2, numSamples, false, false, true);

    // Only two delay lines exist, so any channels beyond two get no dry copy.
    const auto channels = juce::jmin (buffer.getNumChannels(), 2);

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* in = buffer.getReadPointer (ch);
        auto* dry = dryBuffer.getWritePointer (ch);
        auto& line = dryDelay[(size_t) ch];
        auto p = dryDelayWritePos;

        // In runs up to the line's end: what leaves the line goes to the dry buffer, the input in.
        for (int done = 0; done < numSamples;)
        {
            // Each sample leaves the line exactly kLatencySamples after it went in. For example,
            // with p at kLatencySamples − 10 and 25 samples, a first run of 10 reaches the line's
            // end, p wraps to 0, and a second run covers 15. Each position is read before it is
            // overwritten.
            const auto run = juce::jmin (numSamples - done, kLatencySamples - p);
            std::copy_n (line.begin() + p, run, dry + done);
            std::copy_n (in + done, run, line.begin() + p);
            done += run;
            p = (p + run) % kLatencySamples;
        }
    }

    // One write position serves both lines, so it advances once per block, after the channel loop.
    dryDelayWritePos = (dryDelayWritePos + numSamples) % kLatencySamples;
}

void PluginProcessor::serviceLearnCycle (bool bypassed)
{
    // The exchange clears the request even while bypassed, so a request made during bypass is
    // dropped, not kept for later.
    if (learnRequested.exchange (false) && ! bypassed)
    {
        engineL.startLearning();
        engineR.startLearning();
    }

    // The left engine's flag stands for both, since both engines start together and count down
    // with the same gate.
    const auto learningNow = engineL.learning.load();

    if (wasLearning && ! learningNow)
    {
        // A pass that ran to its end (a restore ends one unfinished, at progress 0).
        if (engineL.profileReady.load() && engineL.learnProgress.load() >= 1.0f)
        {
            learntAtMs = juce::Time::currentTimeMillis();
            profileOrigin = ProfileOrigin::learnt;
        }
        // The learn switch goes back to 0 and the host is told.
        if (auto* learn = apvts.getParameter (paramId (pIsLearning)))
            learn->setValueNotifyingHost (0.0f);
    }

    wasLearning = learningNow;
}

void PluginProcessor::ChannelJob::run() noexcept
{
    // The engine works on the samples in place, and the EQ then filters the same samples.
    engine->processSamples (samples, numSamples, amount);
    eq->processChannel (channel, samples, numSamples, *bandEnabled);
}

void PluginProcessor::runChannels (juce::AudioBuffer<float>& buffer, float amount,
                                          const std::array<bool, ParametricEq::kNumBands>& bandEnabled) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    const auto stereo = buffer.getNumChannels() >= 2;
    // With no channels there is nothing to process.
    if (buffer.getNumChannels() < 1)
        return;

    auto* left = buffer.getWritePointer (0);
    auto* right = stereo ? buffer.getWritePointer (1) : nullptr;

    // One learn pass for both channels: it counts down from the louder channel and ends in both
    // engines in the same block, so a quiet channel still gets its profile and stays aligned.
    const auto peakL = engineL.trackEnvelope (left, numSamples);
    const auto peakR = stereo ? engineR.trackEnvelope (right, numSamples) : 0.0f;
    // The louder channel's engine decides the gate. For example, with peakL at 0.01 and peakR at
    // 0.2, engineR's gate decides, and both engines count down with that result.
    const auto gateOpen = (stereo && peakR > peakL) ? engineR.learnGateOpen (peakR) : engineL.learnGateOpen (peakL);
    engineL.countDownLearning (gateOpen, numSamples);
    engineR.countDownLearning (gateOpen, numSamples);

    // Each channel: its engine, then its EQ bands.
    ChannelJob leftJob { &engineL, &eqFilters, &bandEnabled, 0, left, numSamples, amount };
    ChannelJob rightJob { &engineR, &eqFilters, &bandEnabled, 1, right, numSamples, amount };

    // The worker runs the right channel while this thread runs the left. wait() must come before
    // return, because both jobs live on this stack frame.
    if (stereo && channelWorker != nullptr)
    {
        channelWorker->start (rightJob);
        leftJob.run();
        channelWorker->wait();
        return;
    }

    // In mono, right is null and the right job is never run.
    leftJob.run();
    if (stereo)
        rightJob.run();
}

void PluginProcessor::applyBypassCrossfade (juce::AudioBuffer<float>& buffer) noexcept
{
    // A fully processed signal that is not moving leaves the buffer untouched.
    if (! bypassMix.isSmoothing() && bypassMix.getCurrentValue() <= 0.0f)
        return;

    const auto channels = juce::jmin (buffer.getNumChannels(), dryBuffer.getNumChannels(), 2);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // u runs from 0 (all processed) to 1 (all dry), one step per sample, shared by every
        // channel.
        const auto u = bypassMix.getNextValue();

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* out = buffer.getWritePointer (ch);
            // The dry buffer holds the input delayed by the engines' latency, so it lines up with
            // the processed output.
            out[i] = u * dryBuffer.getSample (ch, i) + (1.0f - u) * out[i];
        }
    }
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();

    // The input is cleaned before the dry copy is taken, so the bypassed path gets the cleaned
    // signal too.
    sanitiseInput (buffer);

    const auto bypassed = switchOn (pHostBypass);
    // The dry line is fed in every block, bypassed or not, so that switching bypass always finds
    // an aligned history.
    pushDryDelay (buffer, numSamples);
    bypassMix.setTargetValue (bypassed ? 1.0f : 0.0f);

    // The exchange takes each change from the listener once.
    if (eqDirty.exchange (false))
        updateEqCoefficients();

    // A restored profile is taken over before a learn request is served, so a pass asked for
    // after the restore is not cancelled by it.
    engineL.beginBlock();
    engineR.beginBlock();

    serviceLearnCycle (bypassed);

    noiseAmountSmoother.setTargetValue (param (pNoiseAmount));
    resoAmountSmoother.setTargetValue (param (pResoAmount));
    // skip advances the ramp over the whole block and returns its value at the end, so each block
    // uses one amount.
    auto amount = noiseAmountSmoother.skip (numSamples);
    const auto resoAmount = resoAmountSmoother.skip (numSamples);

    // The engines run even with noise reduction off, so the latency never changes.
    if (! switchOn (pNoiseEnabled))
        amount = 0.0f;

    for (auto* engine : { &engineL, &engineR })
    {
        // The engines read these settings from atomics that are refreshed in every block.
        engine->fullBand.store (switchOn (pFullBand));
        engine->trackNoise.store (switchOn (pTrackNoise));
        engine->resoOn.store (switchOn (pResoEnabled));
        engine->resoStrength.store (resoAmount);
        engine->resoLowHz.store (param (pResoLowFreq));
        engine->resoHighHz.store (param (pResoHighFreq));
    }

    const std::array<bool, ParametricEq::kNumBands> bandEnabled {
        switchOn (pEq1En), switchOn (pEq2En), switchOn (pEq3En), switchOn (pEq4En)
    };

    runChannels (buffer, amount, bandEnabled);

    outputGainStage.setGainDecibels (param (pOutputGain));
    if (outputGainStage.isSmoothing() || outputGainStage.getGainLinear() != 1.0f) // unity changes nothing
    {
        juce::dsp::AudioBlock<float> block (buffer);
        outputGainStage.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    // The crossfade comes last, so full bypass also removes the output gain.
    applyBypassCrossfade (buffer);
}

// The host's own bypass gives the delayed dry signal, so the latency stays the same and switching
// in or out stays aligned.
void PluginProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    pushDryDelay (buffer, numSamples);

    const auto channels = juce::jmin (buffer.getNumChannels(), dryBuffer.getNumChannels(), 2);

    for (int ch = 0; ch < channels; ++ch)
    {
        // A dry buffer still marked as cleared holds only zeros, so the output is cleared rather
        // than copied.
        if (dryBuffer.hasBeenCleared())
        {
            if (! buffer.hasBeenCleared())
                buffer.clear (ch, 0, numSamples);
        }
        else if (numSamples > 0)
        {
            buffer.copyFrom (ch, 0, dryBuffer, ch, 0, numSamples);
        }
    }

    // When processing resumes with the bypass switch off, bypassMix ramps from dry to processed
    // instead of jumping.
    bypassMix.setCurrentAndTargetValue (1.0f);

    // Channels beyond the two dry lines are silenced.
    for (int ch = channels; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);
}

juce::AudioProcessorEditor* PluginProcessor::createEditor()
{
    return new PluginEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PluginProcessor();
}
