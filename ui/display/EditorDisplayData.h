#pragma once

#include <array>

// What the editor's refresh tick copies from the processor for its displays: the spectra as drawn
// and the learn state. Written only by the tick and read only while painting, both on the message
// thread, so it needs no lock.
struct EditorDisplayData
{
    static constexpr int kNumBins = 1025;
    using Spectrum = std::array<float, kNumBins>;

    Spectrum preSpectrumRaw {};    // last input spectrum copied from the engine, levels 0..1
    Spectrum postSpectrumRaw {};   // last output spectrum, with the EQ and gain response added
    Spectrum preSpectrumShown {};  // drawn input spectrum
    Spectrum postSpectrumShown {}; // drawn output spectrum, never above the input
    Spectrum prePowerState {};     // smoother states, in the power domain
    Spectrum postPowerState {};
    bool monitorActive = false;    // the DELTA button's state

    bool learningActive = false; // a learn pass is running
    bool profileValid = false;   // a learnt noise profile is held
    float learnProgress = 0.0f;  // progress of the running pass, 0..1
};
