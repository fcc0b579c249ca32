#pragma once

#include <array>
#include <cstddef>

// The 29 host-automatable parameters, declared once. The identifiers are also the keys of saved
// projects and host automation: never rename one, never reorder the table (hosts list parameters
// in this order); new ones are appended.
namespace zd9
{
enum class ParamKind
{
    floatValue,
    switchValue
};

struct ParameterSpec
{
    const char* id;
    const char* name;
    ParamKind kind;
    float start, end, step, skew; // unused for switches
    float defaultValue;           // switches: 0 = off
};

enum ParamIndex : std::size_t
{
    pNoiseAmount,
    pOutputGain,
    pIsLearning,
    pNoiseEnabled,
    pEq1En,
    pEq1Type,
    pEq1Freq,
    pEq1Gain,
    pEq1Q,
    pEq2En,
    pEq2Freq,
    pEq2Gain,
    pEq2Q,
    pEq3En,
    pEq3Freq,
    pEq3Gain,
    pEq3Q,
    pEq4En,
    pEq4Type,
    pEq4Freq,
    pEq4Gain,
    pEq4Q,
    pResoEnabled,
    pResoAmount,
    pResoLowFreq,
    pResoHighFreq,
    pHostBypass,
    pFullBand,
    pTrackNoise,
    kNumParameters
};

inline constexpr int kParameterVersionHint = 1;

// The Q default 0.707f is the float nearest to 0.707, not 1/sqrt(2). The ids are what hosts,
// saved projects, LV2 ports and scripts know a parameter by and never change, whatever the code
// calls it: the noise amount is "purifyAmount", its switch "nrEnabled".
inline constexpr std::array<ParameterSpec, kNumParameters> kParameterTable { {
    { "purifyAmount", "Noise Amount", ParamKind::floatValue, 0.0f, 1.0f, 0.01f, 1.0f, 1.0f },
    { "outputGain", "Output Gain", ParamKind::floatValue, -24.0f, 24.0f, 0.1f, 1.0f, 0.0f },
    { "isLearning", "Learn", ParamKind::switchValue, 0, 0, 0, 0, 0.0f },
    { "nrEnabled", "Noise Enabled", ParamKind::switchValue, 0, 0, 0, 0, 0.0f },
    { "eq1En", "EQ Band1 Enable", ParamKind::switchValue, 0, 0, 0, 0, 0.0f },
    { "eq1Type", "EQ Band1 Type", ParamKind::switchValue, 0, 0, 0, 0, 0.0f },
    { "eq1Freq", "EQ Band1 Freq", ParamKind::floatValue, 20.0f, 20000.0f, 0.1f, 0.3f, 100.0f },
    { "eq1Gain", "EQ Band1 Gain", ParamKind::floatValue, -18.0f, 18.0f, 0.1f, 1.0f, 0.0f },
    { "eq1Q", "EQ Band1 Q", ParamKind::floatValue, 0.1f, 10.0f, 0.01f, 0.35f, 0.707f },
    { "eq2En", "EQ Band2 Enable", ParamKind::switchValue, 0, 0, 0, 0, 0.0f },
    { "eq2Freq", "EQ Band2 Freq", ParamKind::floatValue, 20.0f, 20000.0f, 0.1f, 0.3f, 1000.0f },
    { "eq2Gain", "EQ Band2 Gain", ParamKind::floatValue, -18.0f, 18.0f, 0.1f, 1.0f, 0.0f },
    { "eq2Q", "EQ Band2 Q", ParamKind::floatValue, 0.1f, 10.0f, 0.01f, 0.35f, 1.0f },
    { "eq3En", "EQ Band3 Enable", ParamKind::switchValue, 0, 0, 0, 0, 0.0f },
    { "eq3Freq", "EQ Band3 Freq", ParamKind::floatValue, 20.0f, 20000.0f, 0.1f, 0.3f, 2000.0f },
    { "eq3Gain", "EQ Band3 Gain", ParamKind::floatValue, -18.0f, 18.0f, 0.1f, 1.0f, 0.0f },
    { "eq3Q", "EQ Band3 Q", ParamKind::floatValue, 0.1f, 10.0f, 0.01f, 0.35f, 1.0f },
    { "eq4En", "EQ Band4 Enable", ParamKind::switchValue, 0, 0, 0, 0, 0.0f },
    { "eq4Type", "EQ Band4 Type", ParamKind::switchValue, 0, 0, 0, 0, 0.0f },
    { "eq4Freq", "EQ Band4 Freq", ParamKind::floatValue, 20.0f, 20000.0f, 0.1f, 0.3f, 8000.0f },
    { "eq4Gain", "EQ Band4 Gain", ParamKind::floatValue, -18.0f, 18.0f, 0.1f, 1.0f, 0.0f },
    { "eq4Q", "EQ Band4 Q", ParamKind::floatValue, 0.1f, 10.0f, 0.01f, 0.35f, 0.707f },
    { "resoEnabled", "Resonance Enabled", ParamKind::switchValue, 0, 0, 0, 0, 0.0f },
    { "resoAmount", "Resonance Amount", ParamKind::floatValue, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f },
    { "resoLowFreq", "Resonance Low Freq", ParamKind::floatValue, 20.0f, 20000.0f, 1.0f, 0.3f, 200.0f },
    { "resoHighFreq", "Resonance High Freq", ParamKind::floatValue, 20.0f, 20000.0f, 1.0f, 0.3f, 8000.0f },
    { "hostBypass", "Bypass", ParamKind::switchValue, 0, 0, 0, 0, 0.0f },
    { "fullBand", "Full Band", ParamKind::switchValue, 0, 0, 0, 0, 0.0f },
    { "trackNoise", "Track Noise", ParamKind::switchValue, 0, 0, 0, 0, 0.0f },
} };

// Parameters appended after the first release. A state saved before one existed restores it at
// its default, whatever the instance had before.
inline constexpr std::array<ParamIndex, 2> kParametersAddedLater { pFullBand, pTrackNoise };

constexpr const char* paramId (ParamIndex index) { return kParameterTable[index].id; }

// Each EQ band's parameters, band 1 first. Only the outer bands have a type switch (high-pass or
// peak, low-pass or peak); the inner ones have kNumParameters there.
struct EqBandParameters
{
    ParamIndex enabled, type, frequency, gain, q;

    constexpr bool hasType() const { return type != kNumParameters; }
};

inline constexpr std::array<EqBandParameters, 4> kEqBandParameters { {
    { pEq1En, pEq1Type, pEq1Freq, pEq1Gain, pEq1Q },
    { pEq2En, kNumParameters, pEq2Freq, pEq2Gain, pEq2Q },
    { pEq3En, kNumParameters, pEq3Freq, pEq3Gain, pEq3Q },
    { pEq4En, pEq4Type, pEq4Freq, pEq4Gain, pEq4Q },
} };

// Switches count as on above one half of their raw value.
constexpr bool isSwitchOn (float rawValue) { return rawValue > 0.5f; }
} // namespace zd9
