#pragma once

#include "plugin/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

// What a host must see: every parameter of the table and nothing more (the VST3 wrapper adds a
// second "Bypass" of its own unless the plug-in names its bypass parameter).
constexpr int kExpectedParameterCount = (int) zd9::kNumParameters;

// Shared by the hosting checks: prints one line per check and counts failures.
void check (bool condition, const juce::String& what);
int failureCount();

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name);

// The well-behaved-plug-in checks: every rate and block size, re-prepare, parameter fuzzing and
// state traffic from other threads while processing.
void runTortureChecks (juce::AudioPluginInstance& plugin);

// Opens and closes the editor while processing (needs a display).
void runEditorChecks (juce::AudioPluginInstance& plugin);

// Files (HostFileChecks.cpp): the plug-in run over a recording with a saved state, as a host renders
// a track, and what the platforms' renders are compared by.
juce::MemoryBlock asHostState (const juce::MemoryBlock& savedState);
void renderFile (juce::AudioPluginInstance& plugin, const juce::File& state, const juce::File& input, const juce::File& output);
int writeTestRecording (const juce::File& output);
int compareRenders (const juce::File& input, const juce::File& reference, const juce::File& other);

#if JUCE_WINDOWS
// The module as a Windows host first meets it, before JUCE is involved (WindowsModuleCheck.cpp).
void runWindowsModuleChecks (const juce::File& module);
#endif
