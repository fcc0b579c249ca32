#pragma once

#include "tools/render/formats/SampleReader.h"

namespace AudioFormats
{
// Opens a FLAC stream through libFLAC. The whole stream is decoded once before any sample is
// handed out: its length is what its frames really hold (the STREAMINFO total must agree), every
// frame must match STREAMINFO's depth, channels and rate, and its MD5 signature must match.
std::unique_ptr<SampleReader> openFlacReader (std::unique_ptr<juce::InputStream> stream, juce::String& problem);
} // namespace AudioFormats
