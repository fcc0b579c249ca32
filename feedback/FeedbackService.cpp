/*
 * Turns the hex-encoded build settings into a host and a signing key, tells whether that pair can
 * be used, and forms the one HTTPS address feedback is posted to. fromBuildSettings is the way in,
 * and isConfigured judges what it produced.
 */
#include "feedback/FeedbackService.h"

namespace feedback_build_settings
{
// Generated at configure time from the build's settings, as hexadecimal bytes.
extern const char* const hostHex;
extern const char* const signingKeyHex;
} // namespace feedback_build_settings

namespace
{
juce::String fromHex (const char* hex)
{
    juce::MemoryBlock bytes;
    bytes.loadFromHexString (hex);
    // An empty hex string gives an empty block and so an empty string, which isPlainHost and the
    // key-length check then refuse.
    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
}

bool isPlainHost (const juce::String& host)
{
    if (host.isEmpty() || host.length() > 253)
        return false;

    // The port is whatever follows the last colon. Without a colon the whole text is the name, and
    // "443" stands in so the port checks still pass. For example, "localhost:8443" splits into
    // "localhost" and "8443", while "a:b:1" leaves the name "a:b", which fails on its colon.
    const auto name = host.upToLastOccurrenceOf (":", false, false);
    const auto port = host.contains (":") ? host.fromLastOccurrenceOf (":", false, false) : juce::String ("443");
    // Only letters, digits, dots and hyphens are allowed in the name, so text such as "host/path"
    // or "user@host" is refused. The port must be 1 to 5 digits with a value from 1 to 65535, so
    // "0" and "99999" fail.
    return name.isNotEmpty() && name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-")
           && ! name.startsWithChar ('-') && ! name.startsWithChar ('.') && port.isNotEmpty() && port.containsOnly ("0123456789")
           && port.length() <= 5 && port.getIntValue() > 0 && port.getIntValue() < 65536;
}
} // namespace

bool FeedbackService::isConfigured() const
{
    // The key's length is counted in characters of the decoded text.
    return isPlainHost (host) && signingKey.length() == kKeyLength;
}

juce::URL FeedbackService::endpoint() const
{
    return juce::URL ("https://" + host + "/v1/zd9/feedback");
}

FeedbackService FeedbackService::fromBuildSettings()
{
    FeedbackService service;
    service.host = fromHex (feedback_build_settings::hostHex);
    service.signingKey = fromHex (feedback_build_settings::signingKeyHex);
    return service;
}
