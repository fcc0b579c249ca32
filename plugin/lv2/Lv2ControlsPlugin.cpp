// JUCE's message thread for plug-ins (juce_LinuxMessageThread.h) needs JUCE's X11 declarations,
// as in JUCE's own LV2 wrapper.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "plugin/lv2/Lv2ControlsPlugin.h"

#include "plugin/ParameterIds.h"
#include "plugin/PluginProcessor.h"
#include "plugin/lv2/ControlsPorts.h"
#include "plugin/lv2/LearntProfileFile.h"
#include "plugin/lv2/Lv2OptionWidths.h"

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>

namespace zd9::lv2controls
{
namespace
{
constexpr uint32_t kInputPorts[] { 0, 1 };
constexpr uint32_t kOutputPorts[] { 2, 3 };
constexpr uint32_t kLatencyPort = portOf (kLatency);
constexpr uint32_t kProfileStatePort = portOf (kProfileState);
constexpr uint32_t kDeltaPort = portOf (kDelta);

// Every parameter but the host's bypass has a port, once (hosts bypass by not running a plug-in).
static_assert ([]
{
    for (std::size_t i = 0; i < kNumParameters; ++i)
    {
        int count = 0;
        for (const auto entry : kControlPortOrder)
            count += entry == i ? 1 : 0;
        if (count != (i == pHostBypass ? 0 : 1))
            return false;
    }
    return portOf (kDelta) < kNumPorts && portOf (kProfileState) < kNumPorts && portOf (kLatency) < kNumPorts;
}(), "each parameter a user sets has one port");

// Blocks are processed in pieces of at most this many samples when the host names no maximum.
constexpr int kDefaultBlockCapacity = 4096;

// A learn pass the audio ran out on goes on over what it heard, looped, if that was this long.
constexpr double kShortestLearnSeconds = 0.5;

class ControlsInstance
{
public:
    ControlsInstance (double sampleRate, int blockCapacity)
        : rate (sampleRate), capacity (blockCapacity), buffer (2, blockCapacity)
    {
        for (size_t i = 0; i < kNumParameters; ++i)
            parameters[i] = processor.apvts.getParameter (paramId ((ParamIndex) i));
        applied.fill (std::numeric_limits<float>::quiet_NaN()); // the first run applies every port
        processor.setRateAndBufferSizeDetails (rate, capacity);
        processor.prepareToPlay (rate, capacity);
    }

    ~ControlsInstance() { processor.releaseResources(); }

    // Prepared again with the controls the host has set by now, so the processor starts at them
    // (its smoothers do not glide from the defaults), as it does in the renderer. An instance that
    // is not about to learn and has no profile of its own starts from the profile learnt last,
    // wherever that was; one that learnt keeps its own (in a host that keeps instances, each
    // track's instance keeps the noise it learnt).
    //
    // With no profile at all (nothing learnt, none kept) and Noise Enabled, the noise is followed
    // from the input itself, as Track Noise does, rather than the audio passing unchanged.
    void activate()
    {
        learnPassSeen = false;
        recorded = 0;
        const auto learningNow = isSwitchOn (controlValue (pIsLearning));
        const auto ownProfile = processor.getLeftEngine().profileReady.load();
        auto kept = false;
        if (learningNow)
            learnSource.setSize (2, (int) std::ceil (rate * SpectralEngine::kLearnSeconds), false, false, true);
        else if (! ownProfile)
            kept = learntProfile::load (processor);

        if (kept)
            profileState = ProfileState::kept;
        else if (! ownProfile)
            profileState = ProfileState::none;
        followNoiseWithoutProfile = ! learningNow && ! ownProfile && ! kept;
        if (followNoiseWithoutProfile && isSwitchOn (controlValue (pNoiseEnabled)) && ! isSwitchOn (controlValue (pTrackNoise)))
            std::cerr << "[ZD-9] no noise profile learnt or kept: the noise is followed from the input itself, as Track Noise does"
                      << std::endl;

        applyControls();
        processor.prepareToPlay (rate, capacity);
        writeOutputs(); // a host may show them before the first run
    }

    // A learn pass seen in this activation is finished and kept for the next instance. A pass the
    // audio ran out on (a noise selection shorter than the pass) goes on over that audio again,
    // looped, as the renderer learns from a short noise file.
    void deactivate()
    {
        if (! learnPassSeen)
            return;

        auto& engine = processor.getLeftEngine();
        if (engine.learning.load() && recorded < (int) (kShortestLearnSeconds * rate))
        {
            std::cerr << "[ZD-9] the learn pass heard " << (double) recorded / rate << " s of audio, less than the "
                      << kShortestLearnSeconds << " s it needs; no profile kept" << std::endl;
            learnPassSeen = false;
            return;
        }

        const auto limit = (juce::int64) (4.0 * SpectralEngine::kLearnSeconds * rate);
        for (juce::int64 fed = 0; engine.learning.load() && fed < limit;)
        {
            buffer.setSize (2, capacity, false, false, true);
            for (int filled = 0; filled < capacity;)
            {
                const auto position = (int) (fed % recorded);
                const auto n = juce::jmin (capacity - filled, recorded - position);
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, filled, learnSource, ch, position, n);
                filled += n;
                fed += n;
            }
            processor.processBlock (buffer, midi);
        }

        if (engine.learning.load() || ! engine.profileReady.load())
        {
            std::cerr << "[ZD-9] the learn pass did not finish (is the selection silent?); no profile kept" << std::endl;
        }
        else
        {
            profileState = ProfileState::learnt;
            learntProfile::save (processor, "Learnt " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M") + " by ZD-9 Controls "
                                                ZD9_VERSION_STRING + hostText() + " from " + juce::String ((double) recorded / rate, 1)
                                                + " s of audio at " + juce::String (rate) + " Hz");
        }
        learnPassSeen = false;
    }

    void connect (uint32_t port, void* data) noexcept
    {
        if (port >= kNumPorts)
            return;
        ports[port] = static_cast<float*> (data);
        // Written now as well as in run(): some hosts read them before the first run.
        writeOutputs();
    }

    void run (uint32_t numSamples) noexcept
    {
        applyControls();

        for (uint32_t done = 0; done < numSamples;)
        {
            const auto count = (int) std::min<uint32_t> (numSamples - done, (uint32_t) capacity);
            buffer.setSize (2, count, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
            {
                if (const auto* in = ports[kInputPorts[ch]])
                    buffer.copyFrom (ch, 0, in + done, count);
                else
                    buffer.clear (ch, 0, count);
            }

            record (count);
            processor.processBlock (buffer, midi);
            const auto& engine = processor.getLeftEngine();
            learnPassSeen = learnPassSeen || engine.learning.load();
            if (learnPassSeen && ! engine.learning.load() && engine.profileReady.load())
                profileState = ProfileState::learnt;

            for (int ch = 0; ch < 2; ++ch)
                if (auto* out = ports[kOutputPorts[ch]])
                    std::memcpy (out + done, buffer.getReadPointer (ch), sizeof (float) * (size_t) count);
            done += (uint32_t) count;
        }

        writeOutputs();
    }

private:
    // Keeps the start of a learning activation's input, as long as one pass, in case the pass needs
    // it again (the buffer was sized on activation; nothing is allocated here). Blocks of digital
    // silence are left out: they are a host's flush after the selection, not noise to loop.
    void record (int count) noexcept
    {
        const auto n = juce::jmin (count, learnSource.getNumSamples() - recorded);
        if (n <= 0)
            return;
        auto silent = true;
        for (int ch = 0; ch < 2 && silent; ++ch)
            silent = buffer.findMinMax (ch, 0, n) == juce::Range<float>();
        if (silent)
            return;
        for (int ch = 0; ch < 2; ++ch)
            learnSource.copyFrom (ch, recorded, buffer, ch, 0, n);
        recorded += n;
    }

    float controlValue (ParamIndex parameter) const noexcept
    {
        const auto* port = ports[portOf (parameter)];
        return port != nullptr ? *port : 0.0f;
    }

    void applyControls() noexcept
    {
        const auto& engine = processor.getLeftEngine();
        for (const auto entry : kControlPortOrder)
        {
            if (entry >= kNumParameters)
                continue;
            const auto* port = ports[portOf (entry)];
            if (port == nullptr || ! std::isfinite (*port))
                continue;

            const auto& spec = kParameterTable[entry];
            auto value = spec.kind == ParamKind::switchValue ? (isSwitchOn (*port) ? 1.0f : 0.0f) : juce::jlimit (spec.start, spec.end, *port);
            // Until a profile is learnt, an instance with none that is to clean follows the noise
            // from the input. Only then: the tracked noise also guides the resonance suppressor.
            if (entry == pTrackNoise && followNoiseWithoutProfile && isSwitchOn (controlValue (pNoiseEnabled))
                && ! engine.profileReady.load() && ! engine.learning.load())
                value = 1.0f;
            if (value == applied[entry])
                continue;
            applied[entry] = value;
            parameters[entry]->setValueNotifyingHost (parameters[entry]->convertTo0to1 (value));
        }

        if (const auto* delta = ports[kDeltaPort])
        {
            const auto on = isSwitchOn (*delta);
            processor.getLeftEngine().noiseMonitor.store (on);
            processor.getRightEngine().noiseMonitor.store (on);
        }
    }

    void writeOutputs() noexcept
    {
        if (auto* latency = ports[kLatencyPort])
            *latency = (float) processor.getLatencySamples();
        if (auto* state = ports[kProfileStatePort])
            *state = (float) profileState;
    }

    static juce::String hostText()
    {
        const juce::String host = juce::PluginHostType().getHostDescription();
        return host == "Unknown" ? juce::String() : " in " + host;
    }

    // As in JUCE's own wrapper: JUCE initialised, with a message thread of its own.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::SharedResourcePointer<juce::MessageThread> messageThread;

    PluginProcessor processor;
    const double rate;
    const int capacity;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::array<juce::RangedAudioParameter*, kNumParameters> parameters {};
    std::array<float, kNumParameters> applied {}; // in the parameter's own units, as last set
    std::array<float*, kNumPorts> ports {};
    ProfileState profileState = ProfileState::none;
    bool followNoiseWithoutProfile = false;

    juce::AudioBuffer<float> learnSource; // what a learn pass heard, up to the length of one
    int recorded = 0;
    bool learnPassSeen = false;
};

int blockCapacity (const LV2_Feature* const* features)
{
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
    {
        if (std::strcmp ((*f)->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*> ((*f)->data);
        else if (std::strcmp ((*f)->URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*> ((*f)->data);
    }
    if (map == nullptr || options == nullptr)
        return kDefaultBlockCapacity;

    const auto atomInt = map->map (map->handle, LV2_ATOM__Int);
    const auto maxBlock = map->map (map->handle, LV2_BUF_SIZE__maxBlockLength);
    const Lv2OptionWidths widths (atomInt, options);
    for (auto* o = widths.options(); o->value != nullptr; ++o)
        if (o->key == maxBlock && o->type == atomInt)
            return juce::jlimit (1, 1 << 16, *static_cast<const int32_t*> (o->value));
    return kDefaultBlockCapacity;
}

// Turtle numbers in the C locale, whatever the host's.
std::string number (float value)
{
    std::ostringstream s;
    s.imbue (std::locale::classic());
    s << value;
    auto text = s.str();
    return text.find_first_of (".e") == std::string::npos ? text + ".0" : text;
}

void writePort (std::ostream& os, uint32_t index, const char* symbol, const char* name)
{
    os << "\t\tlv2:index " << index << " ;\n"
       << "\t\tlv2:symbol \"" << symbol << "\" ;\n"
       << "\t\tlv2:name \"" << name << "\" ;\n";
}

void writeScalePoints (std::ostream& os, std::initializer_list<const char*> labels)
{
    os << "\t\tlv2:scalePoint ";
    int value = 0;
    for (const auto* label : labels)
        os << (value > 0 ? " , " : "") << "[ rdfs:label \"" << label << "\" ; rdf:value " << value++ << " ]";
    os << " ;\n";
}

// A switch: a tick box, or a choice of two saying what each does.
void writeSwitch (std::ostream& os, std::size_t entry, bool on)
{
    os << "\t\tlv2:default " << (on ? 1 : 0) << " ;\n"
       << "\t\tlv2:minimum 0 ;\n\t\tlv2:maximum 1 ;\n";
    if (const auto* choice = choiceFor (entry))
    {
        os << "\t\tlv2:portProperty lv2:enumeration , lv2:integer ;\n";
        writeScalePoints (os, { choice->off, choice->on });
        return;
    }
    os << "\t\tlv2:portProperty lv2:toggled ;\n";
}

void writeParameterPort (std::ostream& os, uint32_t index, std::size_t entry)
{
    const auto& spec = kParameterTable[entry];
    os << "\t] , [\n\t\ta lv2:InputPort , lv2:ControlPort ;\n";
    writePort (os, index, spec.id, spec.name);
    if (spec.kind == ParamKind::switchValue)
    {
        writeSwitch (os, entry, spec.defaultValue > 0.5f);
        return;
    }

    os << "\t\tlv2:default " << number (spec.defaultValue) << " ;\n"
       << "\t\tlv2:minimum " << number (spec.start) << " ;\n"
       << "\t\tlv2:maximum " << number (spec.end) << " ;\n";
    const std::string id = spec.id;
    if (id.find ("Freq") != std::string::npos)
        os << "\t\tunits:unit zd9u:hertz ;\n";
    else if (id.find ("Gain") != std::string::npos)
        os << "\t\tunits:unit zd9u:decibels ;\n";
    // The skewed ranges (frequencies, Q) are the ones a host should draw logarithmically.
    if (spec.skew < 1.0f)
        os << "\t\tlv2:portProperty pprop:logarithmic ;\n";
}

// Units as hosts print them: a host that names a unit by its symbol (Audacity's dialog shows
// "Gain(db)" for the units vocabulary's own) finds "dB", "Hz" and "samples" here; hosts that format
// values use the render pattern.
void writeUnits (std::ostream& os)
{
    const struct
    {
        const char *node, *label, *symbol, *render;
    } units[] { { "decibels", "decibels", "dB", "%.1f dB" }, { "hertz", "hertz", "Hz", "%.1f Hz" }, { "samples", "samples", "samples", "%.0f samples" } };
    for (const auto& u : units)
        os << "zd9u:" << u.node << "\n\ta units:Unit ;\n\trdfs:label \"" << u.label << "\" ;\n\tlv2:symbol \"" << u.symbol
           << "\" ;\n\tunits:symbol \"" << u.symbol << "\" ;\n\tunits:render \"" << u.render << "\" .\n\n";
}

void writePluginTurtle (std::ostream& os)
{
    os << "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
          "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
          "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
          "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
          "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
          "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
          "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
          "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
          "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
          "@prefix zd9u:  <" ZD9_LV2_CONTROLS_URI "#> .\n\n";
    writeUnits (os);
    os << "<" ZD9_LV2_CONTROLS_URI ">\n"
          "\ta lv2:Plugin ;\n"
          "\tdoap:name \"ZD-9 Controls\" ;\n"
          "\tdoap:description \"ZD-9 Vellumor with every setting as a control, for hosts that show no plug-in window, such as "
          "Audacity: apply it with Learn on over noise alone, then with Learn off over the track; the profile learnt is kept "
          "for the next instance\" ;\n"
          "\tdoap:maintainer [\n"
          "\t\ta foaf:Person ;\n"
          "\t\tfoaf:name \"" JucePlugin_Manufacturer "\" ;\n"
          "\t\tfoaf:homepage <" ZD9_HOMEPAGE "> ;\n"
          "\t\tfoaf:mbox <mailto:" ZD9_CONTACT_EMAIL "> ;\n"
          "\t] ;\n"
          "\tdoap:release [ doap:revision \"" ZD9_VERSION_STRING "\" ] ;\n"
          "\tlv2:optionalFeature lv2:hardRTCapable , bufs:boundedBlockLength , opts:options ;\n"
          "\topts:supportedOption bufs:maxBlockLength ;\n"
          "\tlv2:port [\n";

    const char* audioSymbols[] { "in_l", "in_r", "out_l", "out_r" };
    const char* audioNames[] { "Left In", "Right In", "Left Out", "Right Out" };
    for (uint32_t p = 0; p < 4; ++p)
    {
        if (p > 0)
            os << "\t] , [\n";
        os << "\t\ta " << (p < 2 ? "lv2:InputPort" : "lv2:OutputPort") << " , lv2:AudioPort ;\n";
        writePort (os, p, audioSymbols[p], audioNames[p]);
    }

    for (const auto entry : kControlPortOrder)
    {
        const auto index = portOf (entry);
        if (entry < kNumParameters)
        {
            writeParameterPort (os, index, entry);
        }
        else if (entry == kDelta)
        {
            os << "\t] , [\n\t\ta lv2:InputPort , lv2:ControlPort ;\n";
            writePort (os, index, "delta", "Delta");
            writeSwitch (os, entry, false);
        }
        else if (entry == kProfileState)
        {
            os << "\t] , [\n\t\ta lv2:OutputPort , lv2:ControlPort ;\n";
            writePort (os, index, "profile", "Noise Profile");
            os << "\t\tlv2:default 0 ;\n\t\tlv2:minimum 0 ;\n\t\tlv2:maximum 2 ;\n"
                  "\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n";
            writeScalePoints (os, { "none", "learnt now", "kept from a file" });
        }
        else if (entry == kLatency)
        {
            os << "\t] , [\n\t\ta lv2:OutputPort , lv2:ControlPort ;\n";
            writePort (os, index, "latency", "Latency");
            os << "\t\tlv2:designation lv2:latency ;\n"
                  "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
                  "\t\tunits:unit zd9u:samples ;\n"
                  "\t\tlv2:minimum 0 ;\n\t\tlv2:maximum 192000 ;\n";
        }
    }

    os << "\t] .\n";
}
} // namespace

const LV2_Descriptor& descriptor()
{
    static const LV2_Descriptor d {
        ZD9_LV2_CONTROLS_URI,
        [] (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features) -> LV2_Handle
        {
            try
            {
                return new ControlsInstance (sampleRate, blockCapacity (features));
            }
            catch (const std::exception&)
            {
                return nullptr;
            }
        },
        [] (LV2_Handle h, uint32_t port, void* data) { static_cast<ControlsInstance*> (h)->connect (port, data); },
        [] (LV2_Handle h) { static_cast<ControlsInstance*> (h)->activate(); },
        [] (LV2_Handle h, uint32_t numSamples) { static_cast<ControlsInstance*> (h)->run (numSamples); },
        [] (LV2_Handle h) { static_cast<ControlsInstance*> (h)->deactivate(); },
        [] (LV2_Handle h) { delete static_cast<ControlsInstance*> (h); },
        [] (const char*) -> const void* { return nullptr; },
    };
    return d;
}

bool writeTurtle (const std::string& libraryPath)
{
    const auto slash = libraryPath.find_last_of ('/');
    const auto folder = slash == std::string::npos ? std::string (".") : libraryPath.substr (0, slash);
    const auto binary = slash == std::string::npos ? libraryPath : libraryPath.substr (slash + 1);

    std::ofstream ttl (folder + "/controls.ttl", std::ios::trunc);
    writePluginTurtle (ttl);

    std::ofstream manifest (folder + "/manifest.ttl", std::ios::app);
    manifest << "\n<" ZD9_LV2_CONTROLS_URI ">\n"
                "\ta lv2:Plugin ;\n"
                "\tlv2:binary <" << binary << "> ;\n"
                "\trdfs:seeAlso <controls.ttl> .\n";

    ttl.close();
    manifest.close();
    if (ttl.fail() || manifest.fail())
    {
        std::cerr << "[ZD-9] LV2 turtle: cannot write controls.ttl or manifest.ttl in " << folder << '\n';
        return false;
    }
    return true;
}
} // namespace zd9::lv2controls
