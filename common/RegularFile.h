#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

// Files from outside (the renderer's inputs, noise, state and profile files, a manifest, a run
// report, a shard's exit file; a noise profile file the plug-in loads) are taken only when they
// are regular files. Opening a named pipe waits for a
// writer, and a device may never end, so the kind is looked at before opening, the file is opened
// without waiting, and the kind is checked again on the open file (the name may have been swapped
// in between). Names are the exact bytes given.
//
// A problem is said as what follows the file's name: "is a named pipe, not a regular file".
namespace RegularFile
{
// An open regular file; closed when this goes.
class Handle
{
public:
    Handle() = default;
    Handle (Handle&& other) noexcept : fd (std::exchange (other.fd, -1)) {}
    Handle& operator= (Handle&& other) noexcept;
    Handle (const Handle&) = delete;
    Handle& operator= (const Handle&) = delete;
    ~Handle();

    bool isOpen() const { return fd >= 0; }
    juce::int64 size() const; // -1 when it cannot be told

    // Up to `count` bytes from the current position: how many (0 at the end), or -1 on an error.
    juce::int64 read (void* buffer, size_t count);
    // `count` bytes from `offset` on, leaving the position as it was for appending; false if not all were read.
    bool readAt (juce::int64 offset, void* buffer, size_t count);
    // All of `count` bytes at the end (the file is open for appending); false if not all were written.
    bool write (const void* buffer, size_t count);

private:
    friend Handle openToRead (const std::filesystem::path&, juce::String&);
    friend Handle openToAppend (const std::filesystem::path&, juce::String&);
    explicit Handle (int descriptor) : fd (descriptor) {}

    int fd = -1;
};

// Why `file` is refused when it exists but is not a regular file ("is a named pipe, not a regular
// file"); nothing for a regular file, a link to one, or no file at all. Never opens it.
std::optional<juce::String> whyNotRegular (const std::filesystem::path& file);

// Opens `file` to read it. On a problem the handle is closed and `problem` says what
// ("does not exist", "is a link to nothing", "is a folder, not a regular file",
// "cannot be opened (Permission denied)").
Handle openToRead (const std::filesystem::path& file, juce::String& problem);

// Opens `file` to read it and to append to it, making it when it is new.
Handle openToAppend (const std::filesystem::path& file, juce::String& problem);

// The whole of a regular file of at most `maxBytes`, read without going more than a byte past
// that (a file that grows while it is read is refused too). On a problem returns false.
bool load (const std::filesystem::path& file, juce::int64 maxBytes, juce::MemoryBlock& bytes, juce::String& problem);

// The file as a stream for JUCE's readers (an audio file, a state): nothing on a problem.
std::unique_ptr<juce::InputStream> openStream (const std::filesystem::path& file, juce::String& problem);
} // namespace RegularFile
