#pragma once

#include "plugin/ParameterIds.h"

#include <array>
#include <cstdint>

// The ports of "ZD-9 Controls", as a host that draws its own controls lists them. Symbols and
// names are the parameters' and never change: hosts keep settings by them (lilv and Ardour by
// symbol, Audacity by name), so a saved setting finds its port whatever the order. The order is
// the window's: the noise reduction (LEARN, the NOISE knob and its strip, FULL BAND, TRACK,
// DELTA), then RESONANCE, the EQ bands, the output gain; last the two outputs, which Audacity
// 3.2.4 draws as bars that never move (it shows an output's saved setting, not its value).
namespace zd9::lv2controls
{
// Ports that are no parameter of the table.
enum Special : std::size_t
{
    kDelta = kNumParameters, // the noise monitor, an input
    kProfileState,           // an output: where the profile in use came from (ProfileState)
    kLatency,                // an output: the latency, for the host to compensate
};

// The noise profile in use, as the "profile" output port reports it.
enum class ProfileState
{
    none = 0,   // nothing learnt or kept: with Noise Enabled, the noise is followed as Track Noise does
    learnt = 1, // learnt by this instance
    kept = 2    // taken from the kept profile file when the instance started
};

inline constexpr std::array<std::size_t, kNumParameters + 2> kControlPortOrder {
    pIsLearning, pNoiseEnabled, pNoiseAmount, pFullBand, pTrackNoise, kDelta,
    pResoEnabled, pResoAmount, pResoLowFreq, pResoHighFreq,
    pEq1En, pEq1Type, pEq1Freq, pEq1Gain, pEq1Q,
    pEq2En, pEq2Freq, pEq2Gain, pEq2Q,
    pEq3En, pEq3Freq, pEq3Gain, pEq3Q,
    pEq4En, pEq4Type, pEq4Freq, pEq4Gain, pEq4Q,
    pOutputGain,
    kProfileState, kLatency,
};

// Audio in (left, right), audio out (left, right), then the controls above.
inline constexpr uint32_t kFirstControlPort = 4;
inline constexpr uint32_t kNumPorts = kFirstControlPort + (uint32_t) kControlPortOrder.size();

constexpr uint32_t portOf (std::size_t entry)
{
    for (std::size_t k = 0; k < kControlPortOrder.size(); ++k)
        if (kControlPortOrder[k] == entry)
            return kFirstControlPort + (uint32_t) k;
    return kNumPorts;
}

// Switches a host shows better as a choice of two, each saying what it does (a bare tick box
// does not say which kind of band or which output it means). Stored as 0 and 1, as a switch.
struct Choice
{
    std::size_t entry;
    const char* off;
    const char* on;
};

inline constexpr std::array<Choice, 4> kChoices { {
    { pIsLearning, "Off: clean with the kept profile", "On: learn from this selection" },
    { kDelta, "Off: the cleaned sound", "On: only what is removed" },
    { pEq1Type, "High-pass", "Peak" },
    { pEq4Type, "Low-pass", "Peak" },
} };

constexpr const Choice* choiceFor (std::size_t entry)
{
    for (const auto& choice : kChoices)
        if (choice.entry == entry)
            return &choice;
    return nullptr;
}
} // namespace zd9::lv2controls
