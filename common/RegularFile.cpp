/*
 * Opens only regular files, through a plain descriptor, and reads from or appends to them through
 * it. Every open goes through openRegular. It checks the kind by name, opens without blocking,
 * checks the kind again on the open descriptor and, outside Windows, turns blocking back on. A
 * refusal leaves its message in `problem` and yields -1, which makes a closed Handle. Handle owns
 * the descriptor and closes it when it is destroyed or assigned over. load grows a memory block
 * through Handle::read, while openStream hands the Handle to HandleInputStream, which reads
 * through readAt.
 */
#include "common/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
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
using Status = struct _stat64;
int statusOf (const std::filesystem::path& file, Status& status) { return _wstat64 (file.c_str(), &status); }
int statusOf (int fd, Status& status) { return _fstat64 (fd, &status); }
#else
using Status = struct stat;
// ::stat follows symbolic links, so a link to a regular file is judged by its target.
int statusOf (const std::filesystem::path& file, Status& status) { return ::stat (file.c_str(), &status); }
int statusOf (int fd, Status& status) { return ::fstat (fd, &status); }
#endif

// Nothing only for a regular file; where the platform defines S_IFBLK, block devices read as "a
// device" just as character devices do.
std::optional<juce::String> kindIfNotRegular (const Status& status)
{
    switch (status.st_mode & S_IFMT)
    {
        case S_IFREG: return std::nullopt;
        case S_IFDIR: return juce::String ("a folder");
        case S_IFIFO: return juce::String ("a named pipe");
        case S_IFCHR: return juce::String ("a device");
#ifdef S_IFBLK
        case S_IFBLK: return juce::String ("a device");
#endif
#ifdef S_IFSOCK
        case S_IFSOCK: return juce::String ("a socket");
#endif
        default: return juce::String ("a special file");
    }
}

juce::String notRegular (const juce::String& kind) { return "is " + kind + ", not a regular file"; }

juce::String systemError() { return juce::String (std::strerror (errno)); }

void closeDescriptor (int fd)
{
#if JUCE_WINDOWS
    _close (fd);
#else
    ::close (fd);
#endif
}

// Opens without waiting on what is not a regular file, and keeps the descriptor only when it is
// one: the kind is told from the open file, as the name may now lead elsewhere than it did.
int openRegular (const std::filesystem::path& file, bool append, juce::String& problem)
{
    // A name that cannot be stat'ed passes here, so a missing file is reported from the open
    // call's errno below.
    if (const auto why = whyNotRegular (file))
    {
        problem = *why;
        return -1;
    }

#if JUCE_WINDOWS
    const auto flags = (append ? (_O_RDWR | _O_APPEND | _O_CREAT) : _O_RDONLY) | _O_BINARY | _O_NOINHERIT;
    const auto fd = _wopen (file.c_str(), flags, _S_IREAD | _S_IWRITE);
#else
    // O_NONBLOCK makes opening a named pipe with no writer return at once instead of waiting.
    // Appending opens read-write so that readAt can read the same file.
    const auto flags = (append ? (O_RDWR | O_APPEND | O_CREAT) : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
    const auto fd = ::open (file.c_str(), flags, 0666);
#endif
    if (fd < 0)
    {
        std::error_code ignored;
        // ENOENT on a name that is itself a symbolic link means the link's target is missing. When
        // appending, O_CREAT would have made a missing file, so ENOENT then gets the system's own
        // message.
        if (errno == ENOENT && std::filesystem::is_symlink (file, ignored))
            problem = "is a link to nothing";
        else if (errno == ENOENT && ! append)
            problem = "does not exist";
        else
            problem = (append ? "cannot be written (" : "cannot be opened (") + systemError() + ")";
        return -1;
    }

    Status status {};
    // The kind is taken again from the descriptor, which is the file actually opened, whatever the
    // name now leads to.
    const auto known = statusOf (fd, status) == 0;
    const auto kind = known ? kindIfNotRegular (status) : std::nullopt;
    if (! known || kind)
    {
        problem = known ? notRegular (*kind) : "cannot be opened (" + systemError() + ")";
        // The descriptor is closed on every refusal, so only a regular file's descriptor leaves
        // this function.
        closeDescriptor (fd);
        return -1;
    }
#if ! JUCE_WINDOWS
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK); // a regular file: reads and writes may wait as usual
#endif
    return fd;
}

juce::String sizeText (juce::int64 bytes)
{
    constexpr juce::int64 mebibyte = 1 << 20;
    // 8388608 bytes prints as "8 MiB", while 1000 prints as "1000 bytes".
    return bytes % mebibyte == 0 ? juce::String (bytes / mebibyte) + " MiB" : juce::String (bytes) + " bytes";
}

// One call of the system's read or write takes at most this much (Windows counts in an int).
constexpr size_t kMaxTransfer = INT_MAX / 2;

// A regular file read through its handle: JUCE's FileInputStream opens with a call that waits on a
// named pipe. Reads at the stream's own position, so seeking costs no call.
class HandleInputStream final : public juce::InputStream
{
public:
    HandleInputStream (Handle h, juce::int64 size) : handle (std::move (h)), length (size) {}

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // Clamped to 0..length and always reported as done: a request for 150 in a 100-byte file
        // puts the position at 100.
        position = juce::jlimit ((juce::int64) 0, length, newPosition);
        return true;
    }

    int read (void* dest, int bytes) override
    {
        // Never asks for more than is left: with length 100, position 90 and 64 wanted, 10 are
        // read. If readAt fails, 0 is returned and the position stays.
        const auto count = (int) juce::jmin ((juce::int64) bytes, length - position);
        if (count <= 0 || ! handle.readAt (position, dest, (size_t) count))
            return 0;
        position += count;
        return count;
    }

private:
    Handle handle;
    juce::int64 length, position = 0;
};
} // namespace

Handle& Handle::operator= (Handle&& other) noexcept
{
    // A self-move would otherwise close its own descriptor. The other side is left at -1, so its
    // destructor closes nothing.
    if (this != &other)
    {
        if (fd >= 0)
            closeDescriptor (fd);
        fd = std::exchange (other.fd, -1);
    }
    return *this;
}

Handle::~Handle()
{
    if (fd >= 0)
        closeDescriptor (fd);
}

juce::int64 Handle::size() const
{
    Status status {};
    // -1 for a closed handle or when fstat fails.
    return fd >= 0 && statusOf (fd, status) == 0 ? (juce::int64) status.st_size : -1;
}

juce::int64 Handle::read (void* buffer, size_t count)
{
    // A larger request is cut to kMaxTransfer, so callers may get fewer bytes than asked for and
    // must call again.
    count = std::min (count, kMaxTransfer);
    for (;;)
    {
#if JUCE_WINDOWS
        const auto got = (juce::int64) _read (fd, buffer, (unsigned int) count);
#else
        const auto got = (juce::int64) ::read (fd, buffer, count);
#endif
        // Only an interrupted call is retried; any other error returns -1 with errno set.
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

bool Handle::readAt (juce::int64 offset, void* buffer, size_t count)
{
#if JUCE_WINDOWS
    // Opened for appending, every write goes to the end wherever reading left the position.
    if (_lseeki64 (fd, offset, SEEK_SET) != offset)
        return false;
    // A short read counts as failure here.
    return read (buffer, count) == (juce::int64) count;
#else
    auto* bytes = static_cast<char*> (buffer);
    while (count > 0)
    {
        // pread leaves the descriptor's position alone. Short reads loop on, and 0 means the file
        // ended before offset + count, which is a failure.
        const auto got = ::pread (fd, bytes, std::min (count, kMaxTransfer), (off_t) offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        offset += got;
        count -= (size_t) got;
    }
    return true;
#endif
}

bool Handle::write (const void* buffer, size_t count)
{
    auto* bytes = static_cast<const char*> (buffer);
    while (count > 0)
    {
#if JUCE_WINDOWS
        const auto written = (juce::int64) _write (fd, bytes, (unsigned int) std::min (count, kMaxTransfer));
#else
        const auto written = (juce::int64) ::write (fd, bytes, std::min (count, kMaxTransfer));
#endif
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes is taken as failure, so the loop cannot spin forever.
        if (written <= 0)
            return false;
        bytes += written;
        count -= (size_t) written;
    }
    return true;
}

std::optional<juce::String> whyNotRegular (const std::filesystem::path& file)
{
    Status status {};
    if (statusOf (file, status) != 0)
        return std::nullopt;
    if (const auto kind = kindIfNotRegular (status))
        return notRegular (*kind);
    return std::nullopt;
}

Handle openToRead (const std::filesystem::path& file, juce::String& problem) { return Handle (openRegular (file, false, problem)); }

Handle openToAppend (const std::filesystem::path& file, juce::String& problem) { return Handle (openRegular (file, true, problem)); }

bool load (const std::filesystem::path& file, juce::int64 maxBytes, juce::MemoryBlock& bytes, juce::String& problem)
{
    auto handle = openToRead (file, problem);
    if (! handle.isOpen())
        return false;

    const auto tooLarge = [&]
    {
        problem = "is larger than " + sizeText (maxBytes);
        return false;
    };
    const auto size = handle.size();
    // A size of -1 (unknown) passes this check and starts the block at one byte; the loop below
    // still holds the limit.
    if (size > maxBytes)
        return tooLarge();

    // Room for one byte more than the file said it holds, to see that it ends there.
    bytes.setSize ((size_t) std::max<juce::int64> (size, 0) + 1);
    size_t held = 0;
    for (;;)
    {
        // Once the block is full, it grows by doubling, capped at maxBytes + 1. With maxBytes 10,
        // a reported size of 4 and 12 bytes actually there: held 5, then 10, then 11, and 11 > 10
        // refuses the file.
        if (held == bytes.getSize())
        {
            if ((juce::int64) held > maxBytes)
                return tooLarge();
            bytes.setSize ((size_t) std::min<juce::int64> ((juce::int64) held * 2, maxBytes + 1));
        }
        const auto got = handle.read (static_cast<char*> (bytes.getData()) + held, bytes.getSize() - held);
        if (got < 0)
        {
            problem = "cannot be read (" + systemError() + ")";
            return false;
        }
        // 0 means end of file; the block is then cut to the bytes actually held.
        if (got == 0)
            break;
        held += (size_t) got;
    }
    bytes.setSize (held);
    return true;
}
std::unique_ptr<juce::InputStream> openStream (const std::filesystem::path& file, juce::String& problem)
{
    auto handle = openToRead (file, problem);
    if (! handle.isOpen())
        return nullptr;
    const auto size = handle.size();
    // -1 means fstat on the open descriptor failed, so errno is still its error.
    if (size < 0)
    {
        problem = "cannot be read (" + systemError() + ")";
        return nullptr;
    }
    // The stream takes the handle over and owns the descriptor from here on.
    return std::make_unique<HandleInputStream> (std::move (handle), size);
}
} // namespace RegularFile
