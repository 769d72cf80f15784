/*
 * Opens and reads a path only when it is a regular file. The path is checked with stat before
 * opening and checked again with fstat on the descriptor, so that something put there in between
 * is still refused. The open is non-blocking, so a pipe never waits, and blocking reads are
 * restored only after the descriptor passes the type and size checks. readRegularFile builds on
 * openRegularFile and sizes its buffer from fstat. setAside renames a rejected path and logs one
 * line. notRegular and failed fill the optional reason and return the matching FileCheck.
 */
#include "engine/platform/files/RegularFile.h"

#include "engine/base/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace calyx::platform {

// Each test runs only when the ones before it failed. A regular file yields null.
const char* nonFileKind(mode_t mode)
{
    if (S_ISREG(mode))
        return nullptr;
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISLNK(mode))
        return "a link";
    return "not a regular file";
}

namespace {

// nonFileKind cannot return null here, because this is only reached after S_ISREG was false; the
// string concatenation relies on that.
FileCheck notRegular(mode_t mode, std::string* why)
{
    if (why)
        *why = std::string("is ") + nonFileKind(mode) + ", not a regular file";
    return FileCheck::NotRegular;
}

FileCheck failed(int error, std::string* why)
{
    if (why)
        *why = std::string("cannot be read: ") + std::strerror(error);
    return FileCheck::Failed;
}

} // namespace

FileCheck openRegularFile(const std::string& path, long long maxBytes, int* fd, struct stat* info, std::string* why)
{
    *fd = -1;
    // Looked at first, so that nothing but a regular file is ever opened (a
    // device's opening alone can act).
    struct stat seen;
    if (::stat(path.c_str(), &seen) != 0) {
        // ENOTDIR means a component of the path is not a folder, which is reported as Missing just
        // like an absent file.
        if (errno == ENOENT || errno == ENOTDIR)
            return FileCheck::Missing;
        return failed(errno, why);
    }
    if (!S_ISREG(seen.st_mode))
        return notRegular(seen.st_mode, why);
    // O_NONBLOCK keeps open from waiting for a writer if a pipe replaced the file after stat.
    // O_NOCTTY keeps a terminal from becoming the controlling terminal.
    const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return FileCheck::Missing;
        return failed(errno, why);
    }
    // What was opened, which may have been put there since the look.
    if (::fstat(opened, info) != 0) {
        // errno is saved first, because close may overwrite it before failed formats it.
        const int error = errno;
        ::close(opened);
        return failed(error, why);
    }
    if (!S_ISREG(info->st_mode)) {
        ::close(opened);
        return notRegular(info->st_mode, why);
    }
    // A negative maxBytes disables the bound; with maxBytes 100, a 101-byte file is TooLarge.
    if (maxBytes >= 0 && info->st_size > maxBytes) {
        ::close(opened);
        if (why)
            *why = "is larger than " + std::to_string(maxBytes) + " bytes";
        return FileCheck::TooLarge;
    }
    const int flags = ::fcntl(opened, F_GETFL);
    // Clears only O_NONBLOCK and keeps the other status flags, so that later reads block normally.
    if (flags == -1 || ::fcntl(opened, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        const int error = errno;
        ::close(opened);
        return failed(error, why);
    }
    *fd = opened;
    return FileCheck::Opened;
}

FileCheck readRegularFile(const std::string& path, size_t maxBytes, std::string& out, std::string* why)
{
    out.clear();
    int fd = -1;
    struct stat info;
    const FileCheck check = openRegularFile(path, static_cast<long long>(maxBytes), &fd, &info, why);
    if (check != FileCheck::Opened)
        return check;
    // The buffer is sized once from fstat, so bytes added after that are not read.
    out.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    int error = 0;
    while (done < out.size()) {
        const ssize_t got = ::read(fd, out.data() + done, out.size() - done);
        // An interrupted read is retried. Zero means end of file and a negative result records
        // errno; both stop the loop.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = errno;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    // For example, a 10-byte file that yields 6 bytes and then 0 leaves done at 6 with error 0,
    // giving the "became shorter" reason.
    if (done != out.size()) {
        out.clear();
        if (why)
            *why = error ? std::string("cannot be read: ") + std::strerror(error)
                         : std::string("cannot be read: it became shorter while it was read");
        return FileCheck::Failed;
    }
    return FileCheck::Opened;
}

bool setAside(const std::string& path, const char* who, const std::string& why, const char* then)
{
    const std::string aside = path + ".unreadable";
    // rename replaces an existing target of the same name, so an earlier ".unreadable" file is
    // overwritten.
    if (std::rename(path.c_str(), aside.c_str()) != 0) {
        const int error = errno;
        logMessage("%s: %s %s; it cannot be moved aside (%s) and is left alone", who, path.c_str(), why.c_str(),
            std::strerror(error));
        return false;
    }
    // then is appended after ", " only when it is non-null.
    logMessage("%s: %s %s; moved to %s%s%s", who, path.c_str(), why.c_str(), aside.c_str(), then ? ", " : "",
        then ? then : "");
    return true;
}

} // namespace calyx::platform
