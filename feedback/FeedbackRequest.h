#pragma once

#include <juce_core/juce_core.h>

// The JSON document one feedback message travels in: category, message (at most 4000
// characters), the plug-in's name and version, the operating system and the host.
juce::String makeFeedbackRequestBody (const juce::String& category, const juce::String& message, const juce::String& osName,
                                      const juce::String& dawName);

// The same, with the system's name and the host this plug-in runs in ("Unknown" when JUCE does
// not recognise it).
juce::String makeFeedbackRequestBody (const juce::String& category, const juce::String& message);
