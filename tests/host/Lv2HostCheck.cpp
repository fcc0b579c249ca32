// A minimal LV2 host on lilv (the reference LV2 host library), independent of JUCE: loads the
// built ZD-9.lv2 bundle, checks what it declares, instantiates it with the block-length options
// encoded as different hosts encode them, and runs audio through it.
//
//   zd9_lv2_host_check <folder holding ZD-9.lv2> <plug-in URI> <write input.wav> <write output.wav>
//       writes seeded stereo noise as input.wav, runs it through the plug-in in 512-sample blocks
//       and writes the output with the reported latency taken off, so it lines up with the input
//   zd9_lv2_host_check --controls [--seconds S] [--gain G] [--again-with PROFILE] [--expect-profile N] <folder> <controls plug-in URI>
//                      <write input.wav> <write output.wav> [ID=VALUE ...]
//       the same for the bundle's control-port plug-in "ZD-9 Controls", whose ports must match the
//       parameter table; each ID=VALUE sets that control port before the run. The input is the
//       first S seconds (default 10) of the same noise, times G (default 1). With --again-with,
//       PROFILE then replaces the kept profile ($XDG_STATE_HOME/zd9/learnt-profile.zd9noise), Learn
//       is switched off and the same instance, activated again, runs the input a second time: the
//       output written is that second run's. With --expect-profile N, the "profile" output port
//       must read N at the end (0 none, 1 learnt now, 2 kept from a file).
//   zd9_lv2_host_check --compare a.wav b.wav
//       compares two float WAV files sample for sample
//   zd9_lv2_host_check --reduced input.wav output.wav DB
//       the output's last second must be at least DB quieter than the input's
//   zd9_lv2_host_check --alike a.wav b.wav DB
//       the two files' last seconds must be within DB of each other in level
//   zd9_lv2_host_check --lag input.wav output.wav
//       the output must line up with the input: its second second correlates best at lag 0
// Prints "LV2-CHECK OK" when everything holds.
#include "plugin/ParameterIds.h"
#include "plugin/lv2/ControlsPorts.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace
{
int failures = 0;

void check (bool condition, const std::string& what)
{
    std::cout << (condition ? "  ok    " : "  FAIL  ") << what << std::endl;
    failures += condition ? 0 : 1;
}

// --- 32-bit float WAV, just enough for these checks ------------------------------------------
struct Audio
{
    int channels = 2;
    int rate = 48000;
    std::vector<std::vector<float>> samples;
};

template <typename T>
void put (std::ofstream& out, T value) { out.write (reinterpret_cast<const char*> (&value), sizeof value); }

bool writeWav (const std::string& path, const Audio& audio)
{
    std::ofstream out (path, std::ios::binary);
    const auto frames = (uint32_t) audio.samples[0].size();
    const auto dataBytes = frames * (uint32_t) audio.channels * 4;
    out.write ("RIFF", 4);
    put<uint32_t> (out, 36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    put<uint32_t> (out, 16);
    put<uint16_t> (out, 3); // IEEE float
    put<uint16_t> (out, (uint16_t) audio.channels);
    put<uint32_t> (out, (uint32_t) audio.rate);
    put<uint32_t> (out, (uint32_t) audio.rate * (uint32_t) audio.channels * 4);
    put<uint16_t> (out, (uint16_t) (audio.channels * 4));
    put<uint16_t> (out, 32);
    out.write ("data", 4);
    put<uint32_t> (out, dataBytes);
    for (uint32_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < audio.channels; ++ch)
            put<float> (out, audio.samples[(size_t) ch][i]);
    return (bool) out;
}

bool readWav (const std::string& path, Audio& audio)
{
    std::ifstream in (path, std::ios::binary);
    char id[4];
    uint32_t size = 0;
    in.read (id, 4);
    in.read (reinterpret_cast<char*> (&size), 4);
    in.read (id, 4);
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    while (in.read (id, 4) && in.read (reinterpret_cast<char*> (&size), 4))
    {
        if (std::strncmp (id, "fmt ", 4) == 0)
        {
            std::vector<char> fmt (size);
            in.read (fmt.data(), size);
            std::memcpy (&format, fmt.data(), 2);
            std::memcpy (&channels, fmt.data() + 2, 2);
            std::memcpy (&rate, fmt.data() + 4, 4);
            std::memcpy (&bits, fmt.data() + 14, 2);
        }
        else if (std::strncmp (id, "data", 4) == 0)
        {
            if (format != 3 || bits != 32 || channels == 0)
                return false;
            audio.channels = channels;
            audio.rate = (int) rate;
            const auto frames = size / (4u * channels);
            audio.samples.assign (channels, std::vector<float> (frames));
            for (uint32_t i = 0; i < frames; ++i)
                for (int ch = 0; ch < channels; ++ch)
                    in.read (reinterpret_cast<char*> (&audio.samples[(size_t) ch][i]), 4);
            return (bool) in;
        }
        else
        {
            in.seekg (size + (size & 1), std::ios::cur);
        }
    }
    return false;
}

// --- The host's side of the features the plug-in requires -----------------------------------
struct UridMap
{
    std::vector<std::string> uris;

    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& self = *static_cast<UridMap*> (handle);
        for (size_t i = 0; i < self.uris.size(); ++i)
            if (self.uris[i] == uri)
                return (LV2_URID) (i + 1);
        self.uris.emplace_back (uri);
        return (LV2_URID) self.uris.size();
    }
};

// --- The block-length options as different hosts encode them -------------------------------
// Hosts pass bufsz:minBlockLength, maxBlockLength and nominalBlockLength as integer atoms of
// different widths (some as an atom:Int holding a 64-bit size_t). Every encoding of a sensible
// length must instantiate, run and report its latency; a length that fits no 32-bit block must be
// refused cleanly.
struct OptionEncoding
{
    const char* what;
    const char* type;
    uint32_t size;
    int64_t maxBlock;
    bool loads;
};

struct EncodedInt
{
    alignas (8) unsigned char bytes[8] = {};

    EncodedInt (int64_t value, uint32_t size)
    {
        if (size == sizeof (int32_t))
        {
            const auto narrow = (int32_t) value;
            std::memcpy (bytes, &narrow, sizeof narrow);
        }
        else
        {
            std::memcpy (bytes, &value, sizeof value);
        }
    }
};

// Connects every port of a fresh instance to a buffer of its own and runs one block of noise.
// The latency port is connected twice, first to one float and then to another, as some hosts do
// (they keep the first for latency compensation and show the second in their dialog): the
// latency must be readable in the first before any run, and in the second after the run.
void checkOneBlock (const LilvPlugin* plugin, LilvInstance* instance, LilvWorld* world, UridMap& uridMap,
                    int blockSize, const std::string& what)
{
    LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
    LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
    LilvNode* reportsLatency = lilv_new_uri (world, LV2_CORE__reportsLatency);

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<std::vector<float>> audio (numPorts, std::vector<float> ((size_t) blockSize, 0.0f));
    std::vector<float> controls (numPorts, 0.0f);
    struct alignas (8) AtomBuffer { uint8_t data[8192]; };
    std::vector<AtomBuffer> atoms (numPorts);
    std::mt19937 generator (99);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
    float latencyConnectedFirst = -1.0f;
    int latencyPort = -1;

    for (uint32_t p = 0; p < numPorts; ++p)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
        const bool isInput = lilv_port_is_a (plugin, port, inputClass);
        if (lilv_port_is_a (plugin, port, audioClass))
        {
            if (isInput)
                for (auto& x : audio[p])
                    x = noise (generator);
            lilv_instance_connect_port (instance, p, audio[p].data());
        }
        else if (lilv_port_is_a (plugin, port, controlClass))
        {
            if (lilv_port_has_property (plugin, port, reportsLatency))
            {
                latencyPort = (int) p;
                lilv_instance_connect_port (instance, p, &latencyConnectedFirst);
                controls[p] = -1.0f;
            }
            else
            {
                controls[p] = 1.0f; // enabled, freewheeling
            }
            lilv_instance_connect_port (instance, p, &controls[p]);
        }
        else
        {
            auto* atom = reinterpret_cast<LV2_Atom_Sequence*> (atoms[p].data);
            atom->atom.size = isInput ? (uint32_t) sizeof (LV2_Atom_Sequence_Body) : (uint32_t) (sizeof (AtomBuffer) - sizeof (LV2_Atom));
            atom->atom.type = UridMap::map (&uridMap, isInput ? LV2_ATOM__Sequence : LV2_ATOM__Chunk);
            atom->body = {};
            lilv_instance_connect_port (instance, p, atom);
        }
    }

    check (latencyPort >= 0 && latencyConnectedFirst == 2560.0f && controls[(size_t) latencyPort] == 2560.0f,
           what + ": latency port reads " + std::to_string (latencyConnectedFirst) + " where it was connected first, before any run");

    lilv_instance_activate (instance);
    lilv_instance_run (instance, (uint32_t) blockSize);
    lilv_instance_deactivate (instance);

    bool finite = true;
    for (uint32_t p = 0; p < numPorts; ++p)
        if (! lilv_port_is_a (plugin, lilv_plugin_get_port_by_index (plugin, p), inputClass))
            for (auto x : audio[p])
                finite = finite && std::isfinite (x);
    check (finite, what + ": one block runs with finite output");
    check (latencyPort >= 0 && controls[(size_t) latencyPort] == 2560.0f && latencyConnectedFirst == 2560.0f,
           what + ": after the run the latency port reads 2560 where it is connected now, and the first place still holds it");

    for (auto* node : { audioClass, controlClass, inputClass, reportsLatency })
        lilv_node_free (node);
}

// needsBlockLength: the plug-in refuses to load without a usable maximum block length (JUCE's
// does; the control-port plug-in processes any block in pieces of its own).
void checkOptionEncodings (const LilvPlugin* plugin, LilvWorld* world, bool needsBlockLength)
{
    const OptionEncoding encodings[] = {
        { "atom:Int of 4 bytes", LV2_ATOM__Int, 4, 512, true },
        { "atom:Int of 8 bytes", LV2_ATOM__Int, 8, 512, true },
        { "atom:Long of 8 bytes", LV2_ATOM__Long, 8, 512, true },
        { "atom:Int of 8 bytes whose value needs more than 32 bits", LV2_ATOM__Int, 8, int64_t (1) << 40, false },
    };

    for (const auto& encoding : encodings)
    {
        UridMap uridMap;
        LV2_URID_Map map { &uridMap, UridMap::map };
        const auto type = UridMap::map (&uridMap, encoding.type);
        const EncodedInt minBlock (1, encoding.size), maxBlock (encoding.maxBlock, encoding.size), nominal (256, encoding.size);
        const float sampleRate = 44100.0f;
        const LV2_Options_Option options[] = {
            { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&uridMap, LV2_BUF_SIZE__minBlockLength), encoding.size, type, minBlock.bytes },
            { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&uridMap, LV2_BUF_SIZE__maxBlockLength), encoding.size, type, maxBlock.bytes },
            { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&uridMap, LV2_BUF_SIZE__nominalBlockLength), encoding.size, type, nominal.bytes },
            { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&uridMap, "http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float), UridMap::map (&uridMap, LV2_ATOM__Float), &sampleRate },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        LV2_Feature mapFeature { LV2_URID__map, &map };
        LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
        LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

        LilvInstance* instance = lilv_plugin_instantiate (plugin, sampleRate, features);
        const std::string what = std::string ("block lengths as ") + encoding.what;
        const bool loads = encoding.loads || ! needsBlockLength;
        check ((instance != nullptr) == loads, what + (loads ? ": instantiated" : ": refused"));
        if (instance == nullptr)
            continue;

        checkOneBlock (plugin, instance, world, uridMap, 512, what);
        lilv_instance_free (instance);
    }
}

// --- The control-port plug-in: one input port per parameter a user sets ----------------------
// Each parameter of the table but the host's bypass is a control input with the parameter's
// identifier as symbol, its name, range and default; a switch is a toggle, or a choice of two
// labelled as ControlsPorts.h says; "delta" is one too. The ports come in the window's order, and
// gains and frequencies carry units whose symbols read "dB" and "Hz" (a host such as Audacity prints
// a unit by its symbol). An output, "profile", says where the profile in use came from.
void checkControlPorts (const LilvPlugin* plugin, LilvWorld* world)
{
    using namespace zd9::lv2controls;
    LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
    LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
    LilvNode* outputClass = lilv_new_uri (world, LV2_CORE__OutputPort);
    LilvNode* toggled = lilv_new_uri (world, LV2_CORE__toggled);
    LilvNode* enumeration = lilv_new_uri (world, LV2_CORE__enumeration);
    LilvNode* unitPredicate = lilv_new_uri (world, "http://lv2plug.in/ns/extensions/units#unit");

    const auto controlInputs = lilv_plugin_get_num_ports_of_class (plugin, controlClass, inputClass, nullptr);
    check (controlInputs == zd9::kNumParameters, "one control input per parameter but the bypass, and Delta: " + std::to_string (controlInputs));
    check (lilv_plugin_get_num_ports (plugin) == kNumPorts, "four audio ports and the controls of ControlsPorts.h");

    const auto portBySymbol = [&] (const char* id)
    {
        LilvNode* symbol = lilv_new_string (world, id);
        const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, symbol);
        lilv_node_free (symbol);
        return port;
    };
    const auto unitSymbol = [&] (const LilvPort* port)
    {
        LilvNode* unit = lilv_port_get (plugin, port, unitPredicate);
        LilvNode* symbol = unit != nullptr ? lilv_world_get_symbol (world, unit) : nullptr;
        const std::string text = symbol != nullptr ? lilv_node_as_string (symbol) : "";
        lilv_node_free (symbol);
        lilv_node_free (unit);
        return text;
    };
    // The labels of a port's scale points, by value.
    const auto labels = [&] (const LilvPort* port)
    {
        std::map<int, std::string> found;
        if (LilvScalePoints* points = lilv_port_get_scale_points (plugin, port))
        {
            LILV_FOREACH (scale_points, i, points)
            {
                const LilvScalePoint* point = lilv_scale_points_get (points, i);
                found[(int) lilv_node_as_float (lilv_scale_point_get_value (point))] = lilv_node_as_string (lilv_scale_point_get_label (point));
            }
            lilv_scale_points_free (points);
        }
        return found;
    };
    const auto isChoiceAsSaid = [&] (const LilvPort* port, std::size_t entry)
    {
        const auto* choice = choiceFor (entry);
        return choice != nullptr && lilv_port_has_property (plugin, port, enumeration) && ! lilv_port_has_property (plugin, port, toggled)
            && labels (port) == std::map<int, std::string> { { 0, choice->off }, { 1, choice->on } };
    };

    for (size_t i = 0; i < zd9::kNumParameters; ++i)
    {
        const auto& spec = zd9::kParameterTable[i];
        const LilvPort* port = portBySymbol (spec.id);

        if (i == zd9::pHostBypass)
        {
            check (port == nullptr, std::string ("no port for the host's bypass (") + spec.id + ")");
            continue;
        }
        if (port == nullptr || ! lilv_port_is_a (plugin, port, controlClass) || ! lilv_port_is_a (plugin, port, inputClass))
        {
            check (false, std::string ("a control input named by its identifier: ") + spec.id);
            continue;
        }

        check (lilv_port_get_index (plugin, port) == portOf (i), std::string (spec.id) + ": at its place in the window's order");

        LilvNode* name = lilv_port_get_name (plugin, port);
        const std::string portName = lilv_node_as_string (name);
        lilv_node_free (name);

        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (plugin, port, &def, &min, &max);
        const bool isSwitch = spec.kind == zd9::ParamKind::switchValue;
        const float wantMin = isSwitch ? 0.0f : spec.start, wantMax = isSwitch ? 1.0f : spec.end;
        const bool rangeRight = def != nullptr && min != nullptr && max != nullptr
                                && lilv_node_as_float (def) == spec.defaultValue
                                && lilv_node_as_float (min) == wantMin && lilv_node_as_float (max) == wantMax;
        for (auto* node : { def, min, max })
            lilv_node_free (node);

        const auto kindRight = ! isSwitch ? ! lilv_port_has_property (plugin, port, toggled)
                                          : choiceFor (i) != nullptr ? isChoiceAsSaid (port, i) : lilv_port_has_property (plugin, port, toggled);
        check (portName == spec.name && rangeRight && kindRight,
               std::string (spec.id) + ": named \"" + portName + "\", range, default and kind as the parameter's");

        const std::string id = spec.id;
        const auto wantUnit = id.find ("Freq") != std::string::npos ? "Hz" : id.find ("Gain") != std::string::npos ? "dB" : "";
        check (unitSymbol (port) == wantUnit, id + ": unit '" + unitSymbol (port) + "', printed as '" + wantUnit + "'");
    }

    const LilvPort* delta = portBySymbol ("delta");
    check (delta != nullptr && lilv_port_is_a (plugin, delta, inputClass) && lilv_port_get_index (plugin, delta) == portOf (kDelta)
               && isChoiceAsSaid (delta, kDelta),
           "delta: a choice of two, in its place");

    const LilvPort* profile = portBySymbol ("profile");
    check (profile != nullptr && lilv_port_is_a (plugin, profile, outputClass) && lilv_port_is_a (plugin, profile, controlClass)
               && lilv_port_get_index (plugin, profile) == portOf (kProfileState)
               && labels (profile) == std::map<int, std::string> { { 0, "none" }, { 1, "learnt now" }, { 2, "kept from a file" } },
           "profile: an output saying none, learnt now or kept from a file");

    for (auto* node : { controlClass, inputClass, outputClass, toggled, enumeration, unitPredicate })
        lilv_node_free (node);
}

int compare (const std::string& a, const std::string& b)
{
    Audio x, y;
    check (readWav (a, x) && readWav (b, y), "both files read");
    if (failures > 0)
        return 1;
    check (x.channels == y.channels && x.samples[0].size() == y.samples[0].size(), "same shape");
    if (failures > 0)
        return 1;
    float worst = 0.0f;
    for (int ch = 0; ch < x.channels; ++ch)
        for (size_t i = 0; i < x.samples[0].size(); ++i)
            worst = std::max (worst, std::abs (x.samples[(size_t) ch][i] - y.samples[(size_t) ch][i]));
    check (worst < 1.0e-5f, "the two outputs match sample for sample (largest difference " + std::to_string (worst) + ")");
    std::cout << (failures == 0 ? "LV2-CHECK OK" : "LV2-CHECK FAILED") << std::endl;
    return failures == 0 ? 0 : 1;
}
double lastSecondDb (const Audio& audio)
{
    const auto frames = audio.samples[0].size();
    const auto start = frames > (size_t) audio.rate ? frames - (size_t) audio.rate : 0;
    double sum = 0.0;
    for (const auto& channel : audio.samples)
        for (size_t i = start; i < frames; ++i)
            sum += (double) channel[i] * channel[i];
    return 10.0 * std::log10 (sum / (double) ((frames - start) * audio.samples.size()) + 1.0e-20);
}

int alike (const std::string& a, const std::string& b, double withinDb)
{
    Audio x, y;
    check (readWav (a, x) && readWav (b, y), "both files read");
    if (failures > 0)
        return 1;
    const auto levelA = lastSecondDb (x), levelB = lastSecondDb (y);
    check (std::abs (levelA - levelB) <= withinDb, "last seconds at " + std::to_string (levelA) + " and " + std::to_string (levelB)
                                                       + " dB, within " + std::to_string (withinDb) + " dB");
    std::cout << (failures == 0 ? "LV2-CHECK OK" : "LV2-CHECK FAILED") << std::endl;
    return failures == 0 ? 0 : 1;
}

// The shift (in samples, within +-4096) at which the output's second second, channel 0, correlates
// best with the input.
int lag (const std::string& input, const std::string& output)
{
    Audio x, y;
    check (readWav (input, x) && readWav (output, y), "both files read");
    if (failures > 0)
        return 1;
    constexpr int kReach = 4096;
    const auto start = (size_t) x.rate, length = (size_t) x.rate;
    check (x.samples[0].size() >= start + length + kReach && y.samples[0].size() >= start + length + kReach, "both files last over 2 s");
    if (failures > 0)
        return 1;
    int best = 0;
    double bestSum = -1.0e300;
    for (int shift = -kReach; shift <= kReach; ++shift)
    {
        double sum = 0.0;
        for (size_t i = start; i < start + length; ++i)
            sum += (double) x.samples[0][i] * y.samples[0][(size_t) ((long) i + shift)];
        if (sum > bestSum)
        {
            bestSum = sum;
            best = shift;
        }
    }
    check (best == 0, "the output lines up with the input (lag " + std::to_string (best) + " samples)");
    std::cout << (failures == 0 ? "LV2-CHECK OK" : "LV2-CHECK FAILED") << std::endl;
    return failures == 0 ? 0 : 1;
}

int reduced (const std::string& input, const std::string& output, double wantedDb)
{
    Audio x, y;
    check (readWav (input, x) && readWav (output, y), "both files read");
    if (failures > 0)
        return 1;
    const auto drop = lastSecondDb (x) - lastSecondDb (y);
    check (drop >= wantedDb, "the last second is " + std::to_string (drop) + " dB quieter than the input's (at least "
                                 + std::to_string (wantedDb) + ")");
    std::cout << (failures == 0 ? "LV2-CHECK OK" : "LV2-CHECK FAILED") << std::endl;
    return failures == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 4 && std::string (argv[1]) == "--compare")
        return compare (argv[2], argv[3]);
    if (argc == 5 && std::string (argv[1]) == "--reduced")
        return reduced (argv[2], argv[3], std::stod (argv[4]));
    if (argc == 4 && std::string (argv[1]) == "--lag")
        return lag (argv[2], argv[3]);
    if (argc == 5 && std::string (argv[1]) == "--alike")
        return alike (argv[2], argv[3], std::stod (argv[4]));
    const bool controls = argc >= 2 && std::string (argv[1]) == "--controls";
    if (controls)
    {
        --argc;
        ++argv;
    }
    double seconds = 10.0; // long enough for a learn pass (8 s)
    float gain = 1.0f;
    std::string againWith;
    int expectProfile = -1;
    while (controls && argc >= 3 && std::string (argv[1]).rfind ("--", 0) == 0)
    {
        const std::string option = argv[1], value = argv[2];
        if (option == "--seconds")
            seconds = std::stod (value);
        else if (option == "--gain")
            gain = std::stof (value);
        else if (option == "--again-with")
            againWith = value;
        else if (option == "--expect-profile")
            expectProfile = std::stoi (value);
        else
        {
            std::cerr << "unknown option " << option << "\n";
            return 2;
        }
        argc -= 2;
        argv += 2;
    }
    if (argc < 5 || (! controls && argc != 5))
    {
        std::cerr << "usage: zd9_lv2_host_check [--controls] <lv2 folder> <uri> <input.wav> <output.wav> [ID=VALUE ...]"
                     " | --compare a.wav b.wav\n";
        return 2;
    }
    std::vector<std::pair<std::string, float>> settings;
    for (int i = 5; i < argc; ++i)
    {
        const std::string setting = argv[i];
        const auto equals = setting.find ('=');
        if (equals == std::string::npos)
        {
            std::cerr << "not ID=VALUE: " << setting << "\n";
            return 2;
        }
        settings.emplace_back (setting.substr (0, equals), std::stof (setting.substr (equals + 1)));
    }

    setenv ("LV2_PATH", argv[1], 1);
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);

    LilvNode* uri = lilv_new_uri (world, argv[2]);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    check (plugin != nullptr, "the bundle holds the plug-in " + std::string (argv[2]));
    if (plugin == nullptr)
        return 1;

    for (const auto& setting : settings)
    {
        LilvNode* symbol = lilv_new_string (world, setting.first.c_str());
        check (lilv_plugin_get_port_by_symbol (plugin, symbol) != nullptr, "a port for the setting " + setting.first);
        lilv_node_free (symbol);
    }

    const std::string expectedName = controls ? "ZD-9 Controls" : "ZD-9 Window";
    LilvNode* name = lilv_plugin_get_name (plugin);
    check (lilv_node_as_string (name) == expectedName, "name " + expectedName);
    lilv_node_free (name);

    // The maintainer as hosts show it: an empty "<>" would resolve to the bundle's own file path.
    const auto nodeText = [] (LilvNode* node)
    {
        std::string text = node != nullptr ? lilv_node_as_string (node) : "";
        lilv_node_free (node);
        return text;
    };
    const auto author = nodeText (lilv_plugin_get_author_name (plugin));
    const auto homepage = nodeText (lilv_plugin_get_author_homepage (plugin));
    const auto email = nodeText (lilv_plugin_get_author_email (plugin));
    check (author == "Orvel Audio", "maintainer named: " + author);
    check (homepage.rfind ("https://", 0) == 0, "maintainer's home page is a web address: " + homepage);
    check (email.rfind ("mailto:", 0) == 0 && email.size() > 7, "maintainer's address is a mail address: " + email);

    LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
    LilvNode* outputClass = lilv_new_uri (world, LV2_CORE__OutputPort);
    LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
    LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
    LilvNode* latencyDesignation = lilv_new_uri (world, LV2_CORE__reportsLatency);
    LilvNode* writable = lilv_new_uri (world, LV2_PATCH__writable);

    const auto audioIns = lilv_plugin_get_num_ports_of_class (plugin, audioClass, inputClass, nullptr);
    const auto audioOuts = lilv_plugin_get_num_ports_of_class (plugin, audioClass, outputClass, nullptr);
    check (audioIns == 2 && audioOuts == 2, "two audio inputs and two audio outputs");
    check (lilv_plugin_has_latency (plugin), "reports its latency through a port");

    // The JUCE plug-in's parameters are patch properties; the other's are its control ports.
    const auto expectedProperties = controls ? 0u : (unsigned) zd9::kNumParameters;
    LilvNodes* parameters = lilv_world_find_nodes (world, lilv_plugin_get_uri (plugin), writable, nullptr);
    const auto numParameters = lilv_nodes_size (parameters);
    check (numParameters == expectedProperties, std::to_string (expectedProperties) + " writable parameters: " + std::to_string (numParameters));
    lilv_nodes_free (parameters);
    if (controls)
        checkControlPorts (plugin, world);

    checkOptionEncodings (plugin, world, ! controls);

    // Features: URID map, options (rate and block sizes), bounded block length.
    constexpr int rate = 48000, blockSize = 512;
    UridMap uridMap;
    LV2_URID_Map map { &uridMap, UridMap::map };
    const int32_t minBlock = 1, maxBlock = blockSize;
    const float sampleRate = (float) rate;
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&uridMap, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), UridMap::map (&uridMap, LV2_ATOM__Int), &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&uridMap, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), UridMap::map (&uridMap, LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&uridMap, "http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float), UridMap::map (&uridMap, LV2_ATOM__Float), &sampleRate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    LV2_Feature mapFeature { LV2_URID__map, &map };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    LilvInstance* instance = lilv_plugin_instantiate (plugin, rate, features);
    check (instance != nullptr, "instantiated with the features it requires");
    if (instance == nullptr)
        return 1;

    // Buffers for every port.
    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<std::vector<float>> audioBuffers;
    std::vector<float> controlValues (numPorts, 0.0f);
    struct AtomBuffer
    {
        alignas (8) uint8_t data[8192];
    };
    std::vector<AtomBuffer> atomBuffers (numPorts);
    std::vector<int> audioInPorts, audioOutPorts;
    int latencyPort = -1, learnPort = -1;

    for (uint32_t p = 0; p < numPorts; ++p)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
        if (lilv_port_is_a (plugin, port, audioClass))
        {
            (lilv_port_is_a (plugin, port, inputClass) ? audioInPorts : audioOutPorts).push_back ((int) p);
        }
        else if (lilv_port_is_a (plugin, port, controlClass))
        {
            LilvNode* defaultValue = nullptr;
            lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);
            controlValues[p] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
            lilv_node_free (defaultValue);
            if (lilv_port_has_property (plugin, port, latencyDesignation))
                latencyPort = (int) p;
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            if (symbol == "freeWheeling")
                controlValues[p] = 1.0f; // offline
            if (symbol == "enabled")
                controlValues[p] = 1.0f;
            if (symbol == "isLearning")
                learnPort = (int) p;
            for (const auto& [id, value] : settings)
                if (symbol == id)
                    controlValues[p] = value;
            lilv_instance_connect_port (instance, p, &controlValues[p]);
        }
        else if (lilv_port_is_a (plugin, port, atomClass))
        {
            auto* atom = reinterpret_cast<LV2_Atom_Sequence*> (atomBuffers[p].data);
            if (lilv_port_is_a (plugin, port, inputClass))
            {
                atom->atom.size = sizeof (LV2_Atom_Sequence_Body);
                atom->atom.type = UridMap::map (&uridMap, LV2_ATOM__Sequence);
            }
            else
            {
                atom->atom.size = sizeof (AtomBuffer) - sizeof (LV2_Atom);
                atom->atom.type = UridMap::map (&uridMap, LV2_ATOM__Chunk);
            }
            atom->body.unit = 0;
            atom->body.pad = 0;
            lilv_instance_connect_port (instance, p, atom);
        }
    }
    check (latencyPort >= 0, "the latency port is designated");

    // Seeded stereo noise in; the input written as it went in.
    Audio input;
    input.samples.assign (2, std::vector<float> ((size_t) (rate * seconds)));
    std::mt19937 generator (1234);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
    for (auto& channel : input.samples)
        for (auto& x : channel)
            x = gain * noise (generator);
    writeWav (argv[3], input);

    const auto runInput = [&]
    {
        lilv_instance_activate (instance);
        std::vector<std::vector<float>> inBlock (2, std::vector<float> (blockSize)), outBlock (2, std::vector<float> (blockSize));
        for (int ch = 0; ch < 2; ++ch)
        {
            lilv_instance_connect_port (instance, (uint32_t) audioInPorts[(size_t) ch], inBlock[(size_t) ch].data());
            lilv_instance_connect_port (instance, (uint32_t) audioOutPorts[(size_t) ch], outBlock[(size_t) ch].data());
        }

        // Run the input, then enough silence to flush the latency, and keep what lines up.
        Audio output;
        output.samples.assign (2, {});
        const auto total = input.samples[0].size() + 8192;
        int latency = -1;
        for (size_t start = 0; start < total; start += blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    inBlock[(size_t) ch][(size_t) i] = start + (size_t) i < input.samples[0].size() ? input.samples[(size_t) ch][start + (size_t) i] : 0.0f;

            for (uint32_t p = 0; p < numPorts; ++p) // reset the output atom buffers' capacity
            {
                const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
                if (lilv_port_is_a (plugin, port, atomClass) && lilv_port_is_a (plugin, port, outputClass))
                    reinterpret_cast<LV2_Atom*> (atomBuffers[p].data)->size = sizeof (AtomBuffer) - sizeof (LV2_Atom);
            }

            lilv_instance_run (instance, blockSize);
            if (latency < 0)
                latency = (int) std::lround (controlValues[(size_t) latencyPort]);

            for (int ch = 0; ch < 2; ++ch)
                output.samples[(size_t) ch].insert (output.samples[(size_t) ch].end(), outBlock[(size_t) ch].begin(), outBlock[(size_t) ch].end());
        }
        lilv_instance_deactivate (instance);
        return std::make_pair (output, latency);
    };

    auto [output, latency] = runInput();
    if (! againWith.empty())
    {
        // A host that keeps its instances: another instance's learning has replaced the kept
        // profile since; this one, activated again with Learn off, must keep the one it learnt.
        const auto* stateHome = std::getenv ("XDG_STATE_HOME");
        check (stateHome != nullptr && learnPort >= 0, "XDG_STATE_HOME is set and Learn has a port");
        if (failures > 0)
            return 1;
        std::ifstream from (againWith, std::ios::binary);
        std::ofstream to (std::string (stateHome) + "/zd9/learnt-profile.zd9noise", std::ios::binary | std::ios::trunc);
        to << from.rdbuf();
        to.close();
        check (from.good() && to.good(), "the kept profile replaced by " + againWith);
        controlValues[(size_t) learnPort] = 0.0f;
        std::tie (output, latency) = runInput();
    }
    lilv_instance_free (instance);

    if (expectProfile >= 0)
    {
        const auto* profilePort = controls ? lilv_plugin_get_port_by_index (plugin, zd9::lv2controls::portOf (zd9::lv2controls::kProfileState)) : nullptr;
        const auto reads = profilePort != nullptr ? (int) controlValues[zd9::lv2controls::portOf (zd9::lv2controls::kProfileState)] : -1;
        check (reads == expectProfile, "the profile port reads " + std::to_string (reads) + " (0 none, 1 learnt now, 2 kept from a file)");
    }

    check (latency == 2560, "latency port reads " + std::to_string (latency));
    bool finite = true;
    for (auto& channel : output.samples)
    {
        for (auto x : channel)
            finite = finite && std::isfinite (x);
        channel.erase (channel.begin(), channel.begin() + std::max (0, latency));
        channel.resize (input.samples[0].size());
    }
    check (finite, "finite output");
    writeWav (argv[4], output);

    for (auto* node : { uri, audioClass, inputClass, outputClass, controlClass, atomClass, latencyDesignation, writable })
        lilv_node_free (node);
    lilv_world_free (world);

    std::cout << (failures == 0 ? "LV2-CHECK OK" : "LV2-CHECK FAILED") << std::endl;
    return failures == 0 ? 0 : 1;
}
