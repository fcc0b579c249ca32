#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Numbers from outside (saved states, the command line, replies from a server) are read here and
// not with juce::String::getDoubleValue, whose exponent arithmetic overflows on texts such as
// "0e7100000381469727". The result is defined for any text.
//
// A plain decimal or scientific number with optional surrounding white space and sign; anything
// else, including infinities, NaN and numbers beyond a double's range, gives nothing.
std::optional<double> parseDecimal (juce::StringRef text);
