#include "feedback/FeedbackClientRegistry.h"

#include <juce_events/juce_events.h>

#include <algorithm>

FeedbackClientRegistry::~FeedbackClientRegistry()
{
    clients.clear(); // each client cancels its request and waits for its thread
}

void FeedbackClientRegistry::send (juce::String body, const FeedbackService& service, std::function<void (FeedbackResult)> onResult)
{
    JUCE_ASSERT_MESSAGE_THREAD
    clients.push_back (std::make_unique<FeedbackClient> (std::move (body), std::move (onResult), service,
                                                         juce::WeakReference<FeedbackClientRegistry> (this)));
    clients.back()->startThread();
}

void FeedbackClientRegistry::finish (FeedbackClient* client, const FeedbackResult& result)
{
    const auto found = std::find_if (clients.begin(), clients.end(), [client] (const auto& c) { return c.get() == client; });
    if (found == clients.end())
        return;

    const auto finished = std::move (*found);
    clients.erase (found);
    if (finished->onResult)
        finished->onResult (result);
    // `finished` is deleted here; its thread has posted this message and is ending.
}
