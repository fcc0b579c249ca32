/*
 * Installs itself as JUCE's current logger for its lifetime and puts the previous logger back when
 * destroyed. Each message is stored under a mutex, so lines() can copy the log while other threads
 * write to it.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <string>
#include <vector>

// Collects what is written through juce::Logger while alive.
class LogCapture : public juce::Logger
{
public:
    LogCapture() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (previous); }

    std::vector<std::string> lines() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return captured;
    }

protected:
    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        captured.push_back (message.toStdString());
    }

private:
    juce::Logger* previous;
    mutable std::mutex mutex;
    std::vector<std::string> captured;
};
