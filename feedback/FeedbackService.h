#pragma once

#include <juce_core/juce_core.h>

// Where feedback goes and how its replies are checked. The shipped values are build settings
// (never literals in the source); a build without them has no service and sends nothing.
struct FeedbackService
{
    juce::String host;       // "feedback.example.com", or with a port: "localhost:8443"
    juce::String signingKey; // 64 characters, the key the service signs its replies with
    int timeoutMs = 15000;   // the whole exchange: connect, TLS, request and the reply to its last byte
    size_t maxReplyBytes = 64 * 1024;

    static constexpr int kKeyLength = 64;

    // A plain host name or address with an optional port, and a key of the right length.
    bool isConfigured() const;

    // "https://" + host + "/v1/zd9/feedback": always HTTPS, and the host cannot add a path.
    juce::URL endpoint() const;

    // The service this build was configured with (empty when none was).
    static FeedbackService fromBuildSettings();
};
