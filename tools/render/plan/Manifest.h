#pragma once

#include "tools/render/plan/RenderJob.h"

#include <vector>

// A collection described row by row in a CSV file (RFC 4180, UTF-8, a header row):
//   input,output[,noise][,learn][,state][,set]
// Relative paths are taken from the manifest's folder; "learn" is START:END in seconds or auto; "set" is
// ID=VALUE;ID=VALUE. A row's noise, learn, state and set take the place of the command line's.
// A quoted cell is taken exactly as written, spaces and all; an unquoted one without the spaces
// around it.
namespace Manifest
{
// The records of a CSV text with the line each starts on, the fields as above. On a problem
// returns false and says where and what in `error` (an unclosed quote: the line it opens on).
bool parseCsv (const juce::String& text, std::vector<std::pair<int, juce::StringArray>>& records, juce::String& error);

// Reads the manifest and turns each row into a job on top of `base`. Every problem found is
// added to `errors` ("line N: ..."); the jobs are only of use when there is none.
std::vector<RenderJob> read (const std::filesystem::path& manifest, const RenderOptions& base, juce::StringArray& errors);
} // namespace Manifest
