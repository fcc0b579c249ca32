#pragma once

#include <juce_core/juce_core.h>

class PluginProcessor;

// The noise profile "ZD-9 Controls" learnt last, kept in a file of the user's so that the next
// instance finds it. Hosts that show no plug-in window (Audacity) start a fresh instance for every
// Apply and hand it nothing but its control ports. One file per user: the last learn pass wins in
// every project and every host; deleting the file forgets it.
//
// It is a noise profile file like any other (.zd9noise): one saved from the window or by
// zd9-render and put in its place is used as well. Builds before that kept the profile as
// learnt-profile.xml in a form of its own; such a file is read once, written again in the new form
// and removed.
namespace zd9::lv2controls::learntProfile
{
// $XDG_STATE_HOME/zd9/learnt-profile.zd9noise, or ~/.local/state/zd9/learnt-profile.zd9noise.
juce::File location();

// Where builds before the profile files kept it (learnt-profile.xml beside it).
juce::File oldLocation (const juce::File& file = location());

// Writes both engines' profiles with `note` (replacing the file whole, never leaving half of one).
// Messages on standard error say what went wrong.
bool save (PluginProcessor& processor, const juce::String& note, const juce::File& file = location());

// Hands the engines the file's profile (they take it at their next block). False, with a message
// unless there is simply no file, when there is none or it is not one; a damaged file is left as
// it is. With no file but one in the old form, that one is read, written again as `file` and removed.
bool load (PluginProcessor& processor, const juce::File& file = location());
} // namespace zd9::lv2controls::learntProfile
