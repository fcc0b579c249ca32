/*
 * Wraps a stdio FILE handle as a juce::OutputStream whose every write, seek, flush, sync and close
 * is checked, with small helpers choosing the Windows or POSIX call for opening, syncing, 64-bit
 * seeking and telling. Each failure goes through failWith, which records only the first one, with
 * errno's text, in the Status shared with the caller. Once the status has failed, write and
 * setPosition refuse further work, while the destructor still flushes, syncs and closes the
 * handle.
 */
#include "tools/render/formats/CheckedFileOutputStream.h"

#include <cerrno>
#include <cstring>

#if JUCE_WINDOWS
 #include <io.h>
#else
 #include <unistd.h>
#endif

namespace AudioFormats
{
namespace
{
std::FILE* openForWriting (const juce::File& file)
{
#if JUCE_WINDOWS
    // A wide-character path lets names outside the local code page open, and "wb" creates or
    // truncates in binary mode, so no newline translation touches the bytes.
    return _wfopen (file.getFullPathName().toWideCharPointer(), L"wb");
#else
    return std::fopen (file.getFullPathName().toRawUTF8(), "wb");
#endif
}

bool syncToDisk (std::FILE* handle)
{
#if JUCE_WINDOWS
    return _commit (_fileno (handle)) == 0;
#else
    return fsync (fileno (handle)) == 0;
#endif
}

bool seekTo (std::FILE* handle, juce::int64 position)
{
#if JUCE_WINDOWS
    return _fseeki64 (handle, position, SEEK_SET) == 0;
#else
    return fseeko (handle, (off_t) position, SEEK_SET) == 0;
#endif
}

juce::int64 positionOf (std::FILE* handle)
{
#if JUCE_WINDOWS
    return (juce::int64) _ftelli64 (handle);
#else
    return (juce::int64) ftello (handle);
#endif
}
} // namespace

CheckedFileOutputStream::CheckedFileOutputStream (const juce::File& file, std::shared_ptr<Status> s)
    : handle (openForWriting (file)), status (std::move (s))
{
    if (handle == nullptr)
        failWith ("opening");
}

CheckedFileOutputStream::CheckedFileOutputStream (std::FILE* openFile, std::shared_ptr<Status> s)
    : handle (openFile), status (std::move (s))
{
    if (handle == nullptr)
        failWith ("opening");
}

CheckedFileOutputStream::~CheckedFileOutputStream()
{
    if (handle == nullptr)
        return;
    // The flush comes first so bytes still in stdio's buffer reach the system before the sync
    // forces them to disk; a failed flush skips the sync, but the handle is still closed.
    if (std::fflush (handle) != 0)
        failWith ("flushing");
    else if (! syncToDisk (handle))
        failWith ("syncing to disk");
    if (std::fclose (handle) != 0)
        failWith ("closing");
}

bool CheckedFileOutputStream::failWith (const char* what)
{
    // Later failures keep the first message, so a close failing after a write failure does not
    // hide the cause.
    if (! status->failed)
    {
        status->failed = true;
        status->what = juce::String (what) + " failed: " + juce::String (std::strerror (errno));
    }
    return false;
}

void CheckedFileOutputStream::flush()
{
    if (handle != nullptr && std::fflush (handle) != 0)
        failWith ("flushing");
}

juce::int64 CheckedFileOutputStream::getPosition() { return handle != nullptr ? positionOf (handle) : 0; }

bool CheckedFileOutputStream::setPosition (juce::int64 newPosition)
{
    if (handle == nullptr || status->failed)
        return false;
    // When the seek fails, failWith's false becomes the result, so the caller sees false and the
    // status records why.
    return seekTo (handle, newPosition) || failWith ("seeking");
}

bool CheckedFileOutputStream::write (const void* data, size_t numBytes)
{
    if (handle == nullptr || status->failed)
        return false;
    return std::fwrite (data, 1, numBytes, handle) == numBytes || failWith ("writing");
}
} // namespace AudioFormats
