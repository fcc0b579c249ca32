/*
 * Turns an HTTP status and a JSON reply body into a FeedbackResult, and turns failure codes into
 * short text for the user. The byte overload screens the raw bytes with a nesting bound before
 * decoding them as UTF-8, then hands over to the string overload. That overload checks the reply's
 * shape and its HMAC-SHA256 signature over status, message and user. loggableReplyText bounds and
 * escapes reply text before it is written to the log.
 */
#include "feedback/FeedbackReply.h"

#include "feedback/HmacSha256.h"
#include "common/JsonGuard.h"

namespace
{
// A reply is one flat object; nothing the service sends comes near this.
constexpr int kMaxReplyNesting = 16;

bool isSuccessStatus (int httpStatus) { return httpStatus >= 200 && httpStatus < 300; }
juce::String httpCode (int httpStatus) { return "http_" + juce::String (httpStatus); }
} // namespace

FeedbackResult interpretFeedbackReply (int httpStatus, const juce::String& body, const juce::String& signingKey)
{
    if (! isSafeForJuceJson (body, kMaxReplyNesting))
        return { false, "bad_response" };

    const auto reply = juce::JSON::parse (body);
    auto* object = reply.getDynamicObject();
    if (object == nullptr || reply.isArray())
        return { false, "bad_response" };

    const auto member = [object] (const char* name) { return object->getProperty (name).toString(); };
    const auto status = member ("status"), message = member ("message"), user = member ("user"), signature = member ("signature");

    const bool signedReply = signature.isNotEmpty();
    // A signature that is present must match the hex HMAC of status|message|user, compared without
    // regard to case. A reply with no signature goes on to the checks below.
    if (signedReply && ! signature.equalsIgnoreCase (hmacSha256Hex (signingKey, status + "|" + message + "|" + user)))
        return { false, "bad_signature" };

    if (status == "ok" || status == "success")
    {
        // Success is believed only when the reply is signed and the status is 2xx: a signed ok
        // under HTTP 500 yields http_500.
        if (! signedReply)
            return { false, "bad_signature" };
        if (! isSuccessStatus (httpStatus))
            return { false, httpCode (httpStatus) };
        return { true, message };
    }

    // An unsigned failure reports only the HTTP code as its text, and the service's own message is
    // carried apart from it.
    if (! signedReply)
        return { false, httpCode (httpStatus), message };
    return { false, message.isNotEmpty() ? message : httpCode (httpStatus) };
}

FeedbackResult interpretFeedbackReply (int httpStatus, const void* body, size_t size, const juce::String& signingKey)
{
    const auto* bytes = static_cast<const char*> (body);
    if (! isSafeForJuceJson (bytes, size, kMaxReplyNesting))
        return { false, "bad_response" };
    return interpretFeedbackReply (httpStatus, juce::String::fromUTF8 (bytes, (int) size), signingKey);
}

juce::String loggableReplyText (const juce::String& text)
{
    constexpr int kMaxChars = 200;
    juce::String logged;
    int count = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty() && count < kMaxChars; ++count)
    {
        const auto c = p.getAndAdvance();
        if (c >= 0x20 && c < 0x7f && c != '\\')
            logged += juce::String::charToString (c);
        else
            logged += "\\u" + juce::String::toHexString ((int) c).paddedLeft ('0', 4);
    }
    // count stops at 200 characters, so a 250-character text keeps 200 and gains the marker.
    // Escaping control characters, non-ASCII characters and backslashes keeps the logged text on
    // one line.
    return count < text.length() ? logged + "...(cut)" : logged;
}

juce::String describeFeedbackFailure (const juce::String& text)
{
    if (text == "network_unreachable" || text == "connect_failed")
        return "no connection";
    if (text == "timed_out")
        return "no reply in time";
    if (text == "invalid_signature" || text == "bad_signature")
        return "verification failed";
    if (text == "bad_response")
        return "bad server reply";
    if (text == "db_error")
        return "server error";
    if (text == "rate_limited")
        return "rate limited, try later";
    if (text.startsWith ("http_"))
        return "server error (HTTP " + text.substring (5) + ")";
    if (text.isNotEmpty())
        return text;
    return "unknown error";
}
