#pragma once

#include "feedback/FeedbackReply.h"
#include "feedback/FeedbackService.h"

#include <atomic>
#include <functional>

class FeedbackClientRegistry;

// Delivers one feedback message: an HTTPS POST of the JSON body on a thread of its own, then the
// signed reply's meaning handed to the message thread. Clients are made, owned and deleted by
// FeedbackClientRegistry, never by themselves.
class FeedbackClient : public juce::Thread
{
public:
    using Result = FeedbackResult;

    FeedbackClient (juce::String requestBody, std::function<void (Result)> resultCallback, FeedbackService serviceToUse,
                    juce::WeakReference<FeedbackClientRegistry> owner);

    // Cancels a request still running and waits for the thread: nothing of the client outlives it.
    ~FeedbackClient() override;

    void run() override;

private:
    friend class FeedbackClientRegistry;

    bool shouldStop() const { return cancelled.load() || threadShouldExit(); }
    bool openStream (juce::WebInputStream& stream);
    void closeStream();
    void cancelStream();
    void deliver (Result result);

    juce::String body;
    std::atomic<bool> cancelled { false };
    std::atomic<bool> timedOut { false }; // the whole exchange took longer than service.timeoutMs
    std::function<void (Result)> onResult;
    juce::CriticalSection lock;
    juce::WebInputStream* currentStream = nullptr; // guarded by lock; set while a connection is open
    FeedbackService service;
    juce::WeakReference<FeedbackClientRegistry> registry;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackClient)
};
