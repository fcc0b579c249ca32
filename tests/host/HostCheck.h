#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Shared by the hosting checks: prints one line per check and counts failures.
void check (bool condition, const juce::String& what);
int failureCount();

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name);

// The well-behaved-plug-in checks: every rate and block size, re-prepare, parameter fuzzing and
// state traffic from other threads while processing.
void runTortureChecks (juce::AudioPluginInstance& plugin);

// Opens and closes the editor while processing (needs a display).
void runEditorChecks (juce::AudioPluginInstance& plugin);
