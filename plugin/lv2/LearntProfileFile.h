#pragma once

#include <juce_core/juce_core.h>

class PluginProcessor;

// The noise profile "ZD-9 Controls" learnt last, kept in a file of the user's so that the next
// instance finds it. Hosts that show no plug-in window (Audacity) start a fresh instance for every
// Apply and hand it nothing but its control ports. One file per user: the last learn pass wins in
// every project and every host; deleting the file forgets it.
namespace zd9::lv2controls::learntProfile
{
// $XDG_STATE_HOME/zd9/learnt-profile.xml, or ~/.local/state/zd9/learnt-profile.xml.
juce::File location();

// Writes both engines' profiles (replacing the file whole, never leaving half of one). Messages on
// standard error say what went wrong.
bool save (PluginProcessor& processor, const juce::File& file = location());

// Hands both engines the file's profiles (they take them at their next block). False, with a
// message unless the file is simply not there, when there is none or it is not one.
bool load (PluginProcessor& processor, const juce::File& file = location());
} // namespace zd9::lv2controls::learntProfile
