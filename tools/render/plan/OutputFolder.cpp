/*
 * Creates, renames and removes files by name inside an output folder, and opens folders below it.
 * On POSIX each OutputFolder holds an open directory descriptor, and enter goes down one name at a
 * time with openat and O_NOFOLLOW. Later calls then act on the folder that was opened, even if a
 * name on its path is swapped for a link afterwards. On Windows only the path is kept, and links
 * are checked with filesystem calls. Objects are made only by open and enter, handed out as
 * shared_ptr, and the destructor closes the descriptor.
 */
#include "tools/render/plan/OutputFolder.h"

#include "tools/render/files/PathText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#if ! JUCE_WINDOWS
 #include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace
{
// Reads errno, so it has to run before any other call that may change errno.
juce::String systemError() { return juce::String (std::strerror (errno)).toLowerCase(); }

// Only plain names lead down: no root, no ".", no "..".
bool isPlainRelative (const fs::path& relative)
{
    // "/x" and "a/../b" are refused. A trailing separator, as in "a/", gives an empty last part,
    // which is refused too.
    if (relative.has_root_path())
        return false;
    for (const auto& part : relative)
        if (part.empty() || part == "." || part == "..")
            return false;
    return true;
}
} // namespace

std::shared_ptr<OutputFolder> OutputFolder::open (const fs::path& folder, bool create, juce::String& error)
{
    std::error_code ignored;
    // The error is ignored: a folder that is still missing is reported by the check or open below.
    if (create)
        fs::create_directories (folder, ignored); // other runs may make it at the same time
#if JUCE_WINDOWS
    if (! fs::is_directory (folder, ignored))
    {
        error = "the folder '" + PathText::shown (folder) + "' is missing";
        return nullptr;
    }
    return std::shared_ptr<OutputFolder> (new OutputFolder (folder, -1));
#else
    // O_DIRECTORY makes this fail when the name is not a folder; the top folder itself may be
    // reached through a link, since O_NOFOLLOW is not given here.
    const auto fd = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
    {
        error = "the folder '" + PathText::shown (folder) + "' cannot be opened: "
              + (errno == ENOENT ? juce::String ("it is missing") : systemError());
        return nullptr;
    }
    return std::shared_ptr<OutputFolder> (new OutputFolder (folder, fd));
#endif
}

OutputFolder::~OutputFolder()
{
#if ! JUCE_WINDOWS
    ::close (fd);
#endif
}

std::shared_ptr<OutputFolder> OutputFolder::enter (const fs::path& relative, bool create, juce::String& error) const
{
    if (! isPlainRelative (relative))
    {
        error = "'" + PathText::shown (relative) + "' does not lead down from '" + PathText::shown (where) + "'";
        return nullptr;
    }
#if JUCE_WINDOWS
    auto folder = where;
    for (const auto& part : relative)
    {
        folder /= part;
        std::error_code ignored;
        if (create)
            fs::create_directory (folder, ignored);
        if (fs::is_symlink (folder, ignored) || ! fs::is_directory (folder, ignored))
        {
            error = "'" + PathText::shown (folder) + "' is not a folder";
            return nullptr;
        }
    }
    return std::shared_ptr<OutputFolder> (new OutputFolder (folder, -1));
#else
    auto folder = where;
    // A copy of the descriptor, so closing current in the loop never closes this object's own fd.
    // An empty relative path ends with a new object on this copy.
    auto current = ::dup (fd);
    for (const auto& part : relative)
    {
        folder /= part;
        // EEXIST is accepted because the folder may already exist or another run may make it at
        // the same time; a file of that name then fails at openat below.
        if (create && ::mkdirat (current, part.c_str(), 0777) != 0 && errno != EEXIST)
        {
            error = "cannot make the folder '" + PathText::shown (folder) + "': " + systemError();
            ::close (current);
            return nullptr;
        }
        // O_NOFOLLOW makes a link fail with ELOOP, and a name that is not a folder fails with
        // ENOTDIR.
        const auto next = ::openat (current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
        {
            error = "'" + PathText::shown (folder) + "' "
                  + (errno == ELOOP || errno == ENOTDIR ? juce::String ("is a link or not a folder: outputs go only into real folders below the output folder")
                                                       : "cannot be opened: " + systemError());
            ::close (current);
            return nullptr;
        }
        ::close (current);
        // The parent's descriptor is closed once the child is open, so only one descriptor is held
        // at a time.
        current = next;
    }
    return std::shared_ptr<OutputFolder> (new OutputFolder (folder, current));
#endif
}

std::FILE* OutputFolder::createNew (const fs::path& name) const
{
#if JUCE_WINDOWS
    const auto target = where / name;
    std::error_code ignored;
    // symlink_status counts a link as existing even when it leads nowhere.
    if (fs::exists (fs::symlink_status (target, ignored)))
    {
        errno = EEXIST;
        return nullptr;
    }
    return _wfopen (target.c_str(), L"wb");
#else
    // O_CREAT with O_EXCL and O_NOFOLLOW fails with EEXIST when the name exists, a link included,
    // so an existing file is never written over.
    const auto descriptor = ::openat (fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return nullptr;
    auto* file = ::fdopen (descriptor, "wb");
    // When fdopen fails, the descriptor is closed here; when it succeeds, closing the returned
    // FILE closes the descriptor as well.
    if (file == nullptr)
        ::close (descriptor);
    return file;
#endif
}

bool OutputFolder::renameOver (const fs::path& from, const fs::path& to) const
{
#if JUCE_WINDOWS
    std::error_code error;
    fs::rename (where / from, where / to, error);
    return ! error;
#else
    // Both names are taken in this folder, and on POSIX an existing `to` is replaced in one step.
    return ::renameat (fd, from.c_str(), fd, to.c_str()) == 0;
#endif
}

bool OutputFolder::remove (const fs::path& name) const
{
#if JUCE_WINDOWS
    std::error_code error;
    return fs::remove (where / name, error);
#else
    // Flags of 0 remove a file or a link, never a folder.
    return ::unlinkat (fd, name.c_str(), 0) == 0;
#endif
}
