#pragma once

#include <juce_core/juce_core.h>

// The outcome of one feedback request: on success the service's message; on failure one of the
// client's codes ("network_unreachable", "timed_out", "bad_response", "bad_signature", "http_" +
// status) or the service's own (signed) message.
struct FeedbackResult
{
    bool ok = false;
    juce::String text;

    // The message of an unsigned error reply: anything on the way may have written it, so it is
    // for the log only, never shown (the result says "http_" + status instead).
    juce::String unsignedText {};
};

// What the service's reply (HTTP status and body) means. The reply must be a JSON object; its
// "signature" is HMAC-SHA-256 over status|message|user, in hex of either case. Only a 2xx reply
// whose status is "ok" or "success" and which carries a valid signature counts as sent: an
// unsigned "ok" may come from anything between us and the service.
FeedbackResult interpretFeedbackReply (int httpStatus, const juce::String& body, const juce::String& signingKey);

// The same for the reply's bytes as they came (the client's way in): bytes that are not a JSON
// text JUCE's parser can read safely are a bad reply before any text is made of them.
FeedbackResult interpretFeedbackReply (int httpStatus, const void* body, size_t size, const juce::String& signingKey);

// A reply's text as it may go into a log: printable ASCII, everything else (controls, bidi
// overrides, any non-ASCII) escaped as \uXXXX, cut to 200 characters.
juce::String loggableReplyText (const juce::String& text);

// The reason the dialog shows after "Could not send: " for a failed result's text.
juce::String describeFeedbackFailure (const juce::String& text);
