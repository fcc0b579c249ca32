/*
 * Builds the JSON body of one feedback request. The two-argument form looks up the operating
 * system's name and JUCE's description of the host, then hands both to the four-argument form,
 * which does the building.
 */
#include "feedback/FeedbackRequest.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
constexpr int kMaxMessageLength = 4000;
}

juce::String makeFeedbackRequestBody (const juce::String& category, const juce::String& message, const juce::String& osName,
                                      const juce::String& dawName)
{
    // The var takes the object over by reference count, so the raw pointer stays usable while
    // document lives and nothing needs deleting by hand.
    auto* object = new juce::DynamicObject();
    const juce::var document (object);
    object->setProperty ("category", category);
    // A message longer than kMaxMessageLength keeps only its first 4000 characters; a shorter one
    // passes whole.
    object->setProperty ("message", message.substring (0, kMaxMessageLength));
    object->setProperty ("plugin_name", "ZD-9");
    object->setProperty ("plugin_version", ZD9_VERSION_STRING);
    object->setProperty ("os_name", osName);
    // An empty host name is sent as "Unknown".
    object->setProperty ("daw_name", dawName.isNotEmpty() ? dawName : juce::String ("Unknown"));
    return juce::JSON::toString (document);
}

juce::String makeFeedbackRequestBody (const juce::String& category, const juce::String& message)
{
    return makeFeedbackRequestBody (category, message, juce::SystemStats::getOperatingSystemName(),
                                    juce::PluginHostType().getHostDescription());
}
