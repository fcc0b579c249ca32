#pragma once

#include "feedback/FeedbackClient.h"

#include <memory>
#include <vector>

// The one owner of the process's running feedback clients. A request outlives the dialog and the
// editor that started it, but not the plug-in: each processor holds the registry (shared through
// a SharedResourcePointer), and when the last one goes, the registry cancels and joins whatever
// still runs, so no thread is left in an unloaded module. Message thread only.
class FeedbackClientRegistry
{
public:
    FeedbackClientRegistry() = default;
    ~FeedbackClientRegistry();

    // Starts one request. `onResult` runs later on the message thread, exactly once, unless the
    // registry is destroyed first; the client is deleted right after it.
    void send (juce::String body, const FeedbackService& service, std::function<void (FeedbackResult)> onResult);

    int getNumRunning() const noexcept { return (int) clients.size(); }

private:
    friend class FeedbackClient;
    void finish (FeedbackClient* client, const FeedbackResult& result);

    std::vector<std::unique_ptr<FeedbackClient>> clients;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FeedbackClientRegistry)
    JUCE_DECLARE_NON_COPYABLE (FeedbackClientRegistry)
};
