/*
 * Opens a path for reading only when it is a regular file. It first opens the path without
 * blocking, then checks the type through the descriptor, so the object checked is the one read.
 * Thin wrappers cover the POSIX and Windows calls. An accepted descriptor passes to
 * DescriptorInputStream, which owns it and closes it on destruction. describeIfNotRegular gives
 * the same kind of phrase from a path's status, without opening it.
 */
#include "tools/render/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#if JUCE_WINDOWS
 #include <io.h>
#else
 #include <unistd.h>
#endif

namespace RegularFile
{
namespace
{
#if JUCE_WINDOWS
using Stat = struct _stat64;
int statOf (int fd, Stat& s) { return _fstat64 (fd, &s); }
int openReadOnly (const std::filesystem::path& path) { return _wopen (path.c_str(), _O_RDONLY | _O_BINARY); }
int closeFile (int fd) { return _close (fd); }
// Windows' _read takes an unsigned int count, so each call is capped at 1 GiB;
// DescriptorInputStream::read loops for the rest.
long long readFrom (int fd, void* dest, size_t n) { return _read (fd, dest, (unsigned int) juce::jmin<size_t> (n, 1u << 30)); }
long long seekTo (int fd, juce::int64 position) { return _lseeki64 (fd, position, SEEK_SET); }
#else
using Stat = struct stat;
int statOf (int fd, Stat& s) { return fstat (fd, &s); }
// Without O_NONBLOCK, opening a named pipe waits for a writer that may never come.
int openReadOnly (const std::filesystem::path& path) { return ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }
int closeFile (int fd) { return ::close (fd); }
long long readFrom (int fd, void* dest, size_t n) { return ::read (fd, dest, n); }
long long seekTo (int fd, juce::int64 position) { return ::lseek (fd, (off_t) position, SEEK_SET); }
#endif

// Empty for a regular file; otherwise, the phrase that `open` puts after 'it is'. The pipe, socket
// and block-device tests exist only where POSIX defines them.
juce::String kindOf (const Stat& s)
{
    if (S_ISDIR (s.st_mode))
        return "a folder";
#if ! JUCE_WINDOWS
    if (S_ISFIFO (s.st_mode))
        return "a named pipe";
    if (S_ISSOCK (s.st_mode))
        return "a socket";
    if (S_ISBLK (s.st_mode))
        return "a block device";
#endif
    if (S_ISCHR (s.st_mode))
        return "a device";
    return S_ISREG (s.st_mode) ? juce::String() : juce::String ("not a regular file");
}

// A regular file read straight through its descriptor: JUCE's FileInputStream opens with a call
// that blocks on a named pipe.
class DescriptorInputStream final : public juce::InputStream
{
public:
    DescriptorInputStream (int descriptor, juce::int64 size) : fd (descriptor), length (size) {}
    ~DescriptorInputStream() override { closeFile (fd); }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // position changes only after a successful seek, so a failed seek leaves reading where it
        // was.
        if (newPosition < 0 || seekTo (fd, newPosition) < 0)
            return false;
        position = newPosition;
        return true;
    }

    int read (void* dest, int bytes) override
    {
        // Loops until the full count is read, retrying a call interrupted by a signal; end of file
        // or any other error stops the loop, and the shortfall shows in the returned count.
        int done = 0;
        while (done < bytes)
        {
            const auto got = readFrom (fd, static_cast<char*> (dest) + done, (size_t) (bytes - done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += (int) got;
        }
        // isExhausted compares this position with the size taken at open.
        position += done;
        return done;
    }

private:
    int fd;
    juce::int64 length, position = 0;
};
} // namespace

std::unique_ptr<juce::InputStream> open (const std::filesystem::path& path, juce::String& why)
{
    const auto fd = openReadOnly (path);
    if (fd < 0)
    {
        // errno is saved at once, before the symlink check can overwrite it.
        const auto error = errno;
        std::error_code ignored;
        // A dangling link fails with ENOENT just like a missing name; is_symlink tells the two
        // apart.
        if (error == ENOENT && std::filesystem::is_symlink (path, ignored))
            why = "it is a link to nothing";
        else
            why = error == ENOENT ? juce::String ("no such file") : juce::String (std::strerror (error)).toLowerCase();
        return nullptr;
    }

    Stat s {};
    if (statOf (fd, s) != 0)
    {
        why = juce::String (std::strerror (errno)).toLowerCase();
        closeFile (fd);
        return nullptr;
    }
    // No stream owns the descriptor yet, so each refusal closes it here.
    if (! S_ISREG (s.st_mode))
    {
        why = "it is " + kindOf (s) + ", not a file";
        closeFile (fd);
        return nullptr;
    }
#if ! JUCE_WINDOWS
    // Once the file is known to be regular, the non-blocking flag is cleared so that later reads
    // are ordinary blocking reads.
    fcntl (fd, F_SETFL, fcntl (fd, F_GETFL) & ~O_NONBLOCK);
#endif
    // getTotalLength and isExhausted use the size reported at this moment.
    return std::make_unique<DescriptorInputStream> (fd, (juce::int64) s.st_size);
}

juce::String describeIfNotRegular (const std::filesystem::path& path)
{
    std::error_code error;
    const auto status = std::filesystem::status (path, error);
    // status follows links, so a dangling link reports not_found; is_symlink then separates it
    // from a name that does not exist, which gives empty text. Any other status error gives
    // file_type::none and so 'not a regular file'.
    if (status.type() == std::filesystem::file_type::not_found)
        return std::filesystem::is_symlink (path, error) ? "a link to nothing" : "";
    switch (status.type())
    {
        case std::filesystem::file_type::regular: return {};
        case std::filesystem::file_type::directory: return "a folder";
        case std::filesystem::file_type::fifo: return "a named pipe";
        case std::filesystem::file_type::socket: return "a socket";
        // Unlike kindOf in `open`, block and character devices both read as 'a device' here.
        case std::filesystem::file_type::block:
        case std::filesystem::file_type::character: return "a device";
        default: return "not a regular file";
    }
}
} // namespace RegularFile
