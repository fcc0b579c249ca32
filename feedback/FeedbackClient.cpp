#include "feedback/FeedbackClient.h"

#include "feedback/ExchangeDeadline.h"
#include "feedback/FeedbackClientRegistry.h"

#include <juce_events/juce_events.h>

FeedbackClient::FeedbackClient (juce::String requestBody, std::function<void (Result)> resultCallback, FeedbackService serviceToUse,
                                juce::WeakReference<FeedbackClientRegistry> owner)
    : juce::Thread ("ZD9_FeedbackClient"),
      body (std::move (requestBody)),
      onResult (std::move (resultCallback)),
      service (std::move (serviceToUse)),
      registry (std::move (owner))
{
}

FeedbackClient::~FeedbackClient()
{
    cancelled = true;
    signalThreadShouldExit();
    cancelStream();
    if (! waitForThreadToExit (1000))
    {
        cancelStream();
        // A cancelled connection returns within a second; the connection time-out bounds the rest.
        if (! waitForThreadToExit (500))
            waitForThreadToExit (-1);
    }
}

void FeedbackClient::cancelStream()
{
    const juce::ScopedLock sl (lock);
    if (currentStream != nullptr)
        currentStream->cancel();
}

bool FeedbackClient::openStream (juce::WebInputStream& stream)
{
    const juce::ScopedLock sl (lock);
    // Checked under the lock: a cancel either sees the stream or is seen here.
    if (shouldStop() || timedOut)
        return false;
    currentStream = &stream;
    return true;
}

void FeedbackClient::closeStream()
{
    const juce::ScopedLock sl (lock);
    currentStream = nullptr;
}

void FeedbackClient::run()
{
    // A build without a service never sends anything.
    if (! service.isConfigured())
        return deliver ({ false, "network_unreachable" });

    // The whole exchange has one deadline: the stream's own time-out only ends a connection that
    // stalls, not one that trickles.
    ExchangeDeadline deadline (service.timeoutMs, [this]
    {
        timedOut = true;
        cancelStream();
    });

    // HTTPS with the system's certificate checks, no redirects, bounded in time and size.
    juce::WebInputStream stream (service.endpoint().withPOSTData (body), true);
    stream.withExtraHeaders ("Content-Type: application/json\r\n")
        .withConnectionTimeout (service.timeoutMs + 5000) // a backstop: the deadline ends it first
        .withNumRedirectsToFollow (0);

    if (! openStream (stream))
        return timedOut && ! shouldStop() ? deliver ({ false, "timed_out" }) : void();

    const bool connected = stream.connect (nullptr);
    const int status = connected ? stream.getStatusCode() : 0;
    if (shouldStop())
        return closeStream();
    if (timedOut)
    {
        closeStream();
        return deliver ({ false, "timed_out" });
    }
    if (status == 0) // no HTTP reply at all: refused, unreachable, closed, or a certificate we don't trust
    {
        closeStream();
        return deliver ({ false, "network_unreachable" });
    }

    juce::MemoryOutputStream reply;
    bool tooLarge = false;
    char buffer[8192];
    while (! shouldStop())
    {
        const int n = stream.read (buffer, (int) sizeof (buffer));
        if (n <= 0)
            break;
        reply.write (buffer, (size_t) n);
        if (reply.getDataSize() > service.maxReplyBytes)
        {
            tooLarge = true;
            break;
        }
    }
    const bool broken = stream.isError();
    deadline.finish();
    closeStream();

    if (shouldStop())
        return;
    if (timedOut)
        return deliver ({ false, "timed_out" });
    if (tooLarge)
        return deliver ({ false, "bad_response" });
    if (broken)
        return deliver ({ false, "network_unreachable" });
    const auto result = interpretFeedbackReply (status, reply.getData(), reply.getDataSize(), service.signingKey);
    if (result.unsignedText.isNotEmpty())
        juce::Logger::writeToLog ("[ZD-9] feedback: an unsigned reply (HTTP " + juce::String (status)
                                  + ") said: " + loggableReplyText (result.unsignedText));
    deliver ({ result.ok, result.text });
}

void FeedbackClient::deliver (Result result)
{
    // The registry hands the result on and deletes this client, on the message thread. Should the
    // registry go first, it has already cancelled and deleted the client: the message then does nothing.
    juce::MessageManager::callAsync ([owner = registry, client = this, result]
    {
        if (auto* r = owner.get())
            r->finish (client, result);
    });
}
