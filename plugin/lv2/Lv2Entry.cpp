// The LV2 bundle's entry point. It hands hosts JUCE's descriptor with two functions in front:
//
// - instantiate: hosts disagree on how wide an atom:Int option is. Some pass the block lengths as
//   atom:Int with a size of 8 (a size_t); JUCE accepts an atom:Int only when its size is 4 and
//   refuses to instantiate without a maximum block length. Integer options of either width are
//   handed on as 4-byte atom:Int; every other option goes through untouched.
// - connect_port: the latency output is also written when it is connected, not only in run(), so a
//   host that reads it before the first run, or connects it to one place and later to another,
//   still sees the latency.
//
// The instance handle stays JUCE's own: JUCE's UI reaches the processor through instance-access.
//
// The bundle's second plug-in, "ZD-9 Controls" (Lv2ControlsPlugin), is index 1; its turtle is
// written when JUCE's build-time helper asks the first plug-in to write the bundle's.
#include "plugin/PluginProcessor.h"
#include "plugin/lv2/Lv2ControlsPlugin.h"
#include "plugin/lv2/Lv2OptionWidths.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <vector>

// JUCE's own entry point, renamed at build time (cmake/ZD9Plugin.cmake).
extern "C" const LV2_Descriptor* juce_lv2_descriptor (uint32_t index);

namespace
{
const LV2_Descriptor& juceDescriptor()
{
    static const LV2_Descriptor* const descriptor = juce_lv2_descriptor (0);
    return *descriptor;
}

// JUCE numbers the ports: audio inputs, audio outputs, atom in, atom out, latency, ...
constexpr uint32_t kLatencyPortIndex = 2 * 2 + 2;

LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char* bundlePath, const LV2_Feature* const* features)
{
    if (features == nullptr)
        return nullptr;

    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
    for (auto* const* f = features; *f != nullptr; ++f)
    {
        if (std::strcmp ((*f)->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*> ((*f)->data);
        else if (std::strcmp ((*f)->URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*> ((*f)->data);
    }

    if (map == nullptr || options == nullptr)
        return juceDescriptor().instantiate (&juceDescriptor(), sampleRate, bundlePath, features);

    // Both copies live only for this call: JUCE reads the options while it instantiates.
    zd9::Lv2OptionWidths widths (map->map (map->handle, LV2_ATOM__Int), options);
    LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (widths.options()) };
    std::vector<const LV2_Feature*> handedOn;
    for (auto* const* f = features; *f != nullptr; ++f)
        handedOn.push_back (std::strcmp ((*f)->URI, LV2_OPTIONS__options) == 0 ? &optionsFeature : *f);
    handedOn.push_back (nullptr);

    return juceDescriptor().instantiate (&juceDescriptor(), sampleRate, bundlePath, handedOn.data());
}

void connectPort (LV2_Handle instance, uint32_t port, void* data)
{
    juceDescriptor().connect_port (instance, port, data);

    // The processor reports this latency from the moment it is prepared (in instantiate).
    if (port == kLatencyPortIndex && data != nullptr)
        *static_cast<float*> (data) = (float) PluginProcessor::kLatencySamples;
}

// JUCE's build-time helper (juce_lv2_helper) asks for this extension and calls doRecall with the
// library's path to write the bundle's turtle files.
constexpr const char* kTurtleRecallUri = "https://lv2-extensions.juce.com/turtle_recall";

struct TurtleRecall
{
    int (*doRecall) (const char* libraryPath);
};

const TurtleRecall turtleRecall {
    [] (const char* libraryPath)
    {
        const auto* juceRecall = static_cast<const TurtleRecall*> (juceDescriptor().extension_data (kTurtleRecallUri));
        if (juceRecall == nullptr || juceRecall->doRecall (libraryPath) != 0)
            return 1;
        return zd9::lv2controls::writeTurtle (libraryPath) ? 0 : 1;
    }
};

const void* extensionData (const char* uri)
{
    if (std::strcmp (uri, kTurtleRecallUri) == 0)
        return &turtleRecall;
    return juceDescriptor().extension_data (uri);
}

const LV2_Descriptor& descriptor()
{
    static const LV2_Descriptor wrapped = []
    {
        auto d = juceDescriptor();
        d.instantiate = instantiate;
        d.connect_port = connectPort;
        d.extension_data = extensionData;
        return d;
    }();
    return wrapped;
}
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    switch (index)
    {
        case 0: return &descriptor();
        case 1: return &zd9::lv2controls::descriptor();
        default: return nullptr;
    }
}
