#pragma once

#include <lv2/core/lv2.h>

#include <string>

// "ZD-9 Controls": a second, UI-less LV2 plug-in in the bundle for hosts that show and script only
// control ports. Every user parameter is a control input port (same identifier, name, range and
// default as the parameter), and "Delta" for the noise monitor, grouped as in the window
// (ControlsPorts.h); an output port, "Noise Profile", says where the profile in use came from.
// The processor is the same.
namespace zd9::lv2controls
{
const LV2_Descriptor& descriptor();

// Writes controls.ttl beside the library and adds the plug-in to the bundle's manifest.ttl.
// Returns false (with a message on stderr) if a file cannot be written.
bool writeTurtle (const std::string& libraryPath);
} // namespace zd9::lv2controls
