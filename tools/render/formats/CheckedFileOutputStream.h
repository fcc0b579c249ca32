#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <memory>

namespace AudioFormats
{
// A file written through stdio that remembers the first failure of any write, seek, flush, sync
// or close. JUCE's audio writers own their stream and ignore some of its results (the final flush
// and close happen in destructors), so the failure is kept in a status the caller holds on to.
class CheckedFileOutputStream final : public juce::OutputStream
{
public:
    struct Status
    {
        bool failed = false;
        juce::String what; // the first failure
    };

    // Creates or truncates `file`; check status->failed for whether that worked.
    CheckedFileOutputStream (const juce::File& file, std::shared_ptr<Status> status);

    // Takes over a file already open for writing (nullptr: opening failed, with errno saying why).
    CheckedFileOutputStream (std::FILE* openFile, std::shared_ptr<Status> status);

    // Flushes, syncs to the disk and closes: the file is complete only if the status is still clean.
    ~CheckedFileOutputStream() override;

    void flush() override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;
    bool write (const void* data, size_t numBytes) override;

private:
    bool failWith (const char* what);

    std::FILE* handle = nullptr;
    std::shared_ptr<Status> status;
};
} // namespace AudioFormats
