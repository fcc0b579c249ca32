#pragma once

#include "dsp/NoiseProfileRecord.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <optional>
#include <vector>

// A learnt noise profile as a file of its own (".zd9noise"), to keep a noise print and use it in
// another project, host or machine: the window's menu, zd9-render and ZD-9 Controls read and write
// the same files. UTF-8 XML:
//
//   <ZD9NoiseProfile formatVersion="1" sampleRate="48000.0" frameSize="2048" channels="2" note="...">
//     <NoiseProfileL ready="1" numBins="1025" sampleRate="48000.0" profile="4100...." measured="4100...."/>
//     <NoiseProfileR .../>
//   </ZD9NoiseProfile>
//
// one record per channel, as a state holds them (the lifted profile and the measured one). A file
// is outside input: it is read as states are (bounded, strict UTF-8, known escapes only), and
// anything doubtful refuses the whole file.
namespace NoiseProfileFile
{
inline constexpr const char* kExtension = ".zd9noise";
inline constexpr const char* kRootTag = "ZD9NoiseProfile";
inline constexpr int kFormatVersion = 1;
inline constexpr int kFrameSize = 2048;
// Two channels take about 23 KB; a note is at most kMaxNoteBytes.
inline constexpr int kMaxFileBytes = 256 * 1024;
inline constexpr int kMaxNoteBytes = 4096;

struct Profile
{
    std::vector<NoiseProfileRecord::Contents> channels; // one or two, each ready, at sampleRate
    double sampleRate = 0.0;
    juce::String note; // free text: when and from what it was learnt
};

// The file's text. The note is cut to kMaxNoteBytes (whole characters) and loses control
// characters other than line breaks and tabs.
juce::String toText (const Profile& profile);

// Reads a file's bytes. On a problem returns nothing and says what, as a phrase that follows the
// file's name: "is not a noise profile (its root is <Parameters>)".
std::optional<Profile> parse (const void* bytes, size_t length, juce::String& problem);

// Reads a regular file of at most kMaxFileBytes. `error` names the file as `shownName`.
std::optional<Profile> load (const std::filesystem::path& file, const juce::String& shownName, juce::String& error);

// Writes the file whole: a hidden file beside it, flushed and checked, then renamed over it; a
// file is never left half written under its name. `error` names the file.
bool save (const juce::File& file, const Profile& profile, juce::String& error);

// The profiles an instance of `channels` channels takes: a mono file serves every channel, and a
// stereo file serves a mono instance as the mean of its two channels, bin by bin.
std::vector<NoiseProfileRecord::Contents> forChannels (const Profile& profile, int channels);

// A path for std::filesystem from a juce::File, on every platform.
std::filesystem::path pathOf (const juce::File& file);
} // namespace NoiseProfileFile
