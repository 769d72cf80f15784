/*
 * Replaces a file by writing a uniquely named temporary file beside it, optionally fsyncing it,
 * and renaming it over the target. writeFileAtomically drives one AtomicFileWriter through write
 * and then commit. Any failure closes and unlinks the temporary and passes the reason to report.
 * removeAbandonedTemporaries deletes temporaries whose pid field names a process that no longer
 * exists.
 */
#include "engine/platform/files/AtomicFile.h"

#include "engine/base/Log.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace calyx::platform {

namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";

} // namespace

bool writeFileAtomically(const std::string& fullPath, std::string_view bytes, std::string* failure, Flush flush)
{
    AtomicFileWriter writer(fullPath, failure, flush);
    // Once write has failed, commit is skipped, and the writer's destructor has nothing left to
    // remove.
    return writer.write(bytes) && writer.commit();
}

void removeAbandonedTemporaries(const std::string& fullPath)
{
    const std::filesystem::path target(fullPath);
    const std::string prefix = target.filename().string() + std::string(kTemporaryMark);
    std::error_code error;
    // A bare file name lists the current directory. A listing or stepping error ends the loop
    // silently.
    std::filesystem::directory_iterator entries(target.has_parent_path() ? target.parent_path() : ".", error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // <prefix><pid>-<counter>, as the writer names them.
        const char* first = name.data() + prefix.size();
        const char* last = name.data() + name.size();
        pid_t pid = 0;
        const auto [end, parsed] = std::from_chars(first, last, pid);
        // Only names with a positive pid followed by a dash go on to the liveness check, and this
        // process's own names are skipped. For example, "save.dat.tmp-4242-7" parses pid 4242.
        if (parsed != std::errc() || end == first || end == last || *end != '-' || pid <= 0 || pid == getpid())
            continue;
        // A live process (or one this process may not signal) may be writing.
        if (::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        if (::unlink(entries->path().c_str()) == 0)
            logMessage("removed \"%s\", left by a write that did not end", entries->path().c_str());
    }
}

AtomicFileWriter::AtomicFileWriter(const std::string& fullPath, std::string* failure, Flush flush)
    : _path(fullPath)
    , _failure(failure)
    , _flush(flush)
{
    if (fullPath.empty() || fullPath.back() == '/') {
        report("not a file path");
        return;
    }
    // The temporary name is unique within the process (counter) and across
    // processes (pid). The file is always created new: O_EXCL never opens
    // whatever is already at the name (a link put there is not followed),
    // and another name is taken.
    static std::atomic<unsigned> counter { 0 };
    int error = 0;
    // Only EEXIST leads to another attempt, with a fresh counter value, for up to 16 names. Any
    // other open error stops the loop at once.
    for (int attempt = 0; attempt < 16 && _fd < 0; ++attempt) {
        _tempPath = fullPath + std::string(kTemporaryMark) + std::to_string(getpid()) + "-" + std::to_string(counter++);
        // 0666 lets the process umask decide the final permissions, as for any
        // newly created file.
        _fd = ::open(_tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        error = _fd < 0 ? errno : 0;
        if (_fd < 0 && error != EEXIST)
            break;
        if (_fd < 0 && attempt == 0)
            logMessage("\"%s\" is already there (left or put there by another process); not written through, "
                       "other temporary names are taken",
                _tempPath.c_str());
    }
    if (_fd < 0)
        report(std::strerror(error));
}

AtomicFileWriter::~AtomicFileWriter()
{
    abandon();
}

bool AtomicFileWriter::write(std::string_view bytes)
{
    while (_fd >= 0 && !bytes.empty()) {
        // A short write is not an error, because the loop sends the rest. EINTR retries, and any
        // other error closes the file through fail, which ends the loop.
        const ssize_t written = ::write(_fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno != EINTR)
                fail(errno);
            continue;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return _fd >= 0;
}

bool AtomicFileWriter::commit()
{
    if (_fd < 0)
        return false;
    if (_flush == Flush::ToDisk && ::fsync(_fd) != 0) {
        fail(errno);
        return false;
    }
    // _fd is cleared before close, so the destructor's abandon never closes or unlinks this file a
    // second time.
    const int fd = _fd;
    _fd = -1;
    int error = ::close(fd) != 0 ? errno : 0;
    // A close error skips the rename, because close can report write errors that came too late for
    // write to see.
    if (!error && ::rename(_tempPath.c_str(), _path.c_str()) != 0)
        error = errno;
    if (error) {
        ::unlink(_tempPath.c_str());
        report(std::strerror(error));
        return false;
    }
    if (_flush == Flush::Lazily)
        return true;
    // The rename reaches the disk with the folder's entry.
    const std::filesystem::path folder = std::filesystem::path(_path).parent_path();
    // A folder that cannot be opened or synced is ignored, because the rename has already
    // succeeded.
    int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

void AtomicFileWriter::abandon()
{
    if (_fd < 0)
        return;
    ::close(_fd);
    _fd = -1;
    ::unlink(_tempPath.c_str());
}

void AtomicFileWriter::fail(int error)
{
    abandon();
    report(std::strerror(error));
}

void AtomicFileWriter::report(const char* reason)
{
    // Each report overwrites the string, so it keeps only the last failure.
    if (_failure)
        *_failure = "cannot write file \"" + _path + "\": " + reason;
    else
        logMessage("cannot write file \"%s\": %s", _path.c_str(), reason);
}

} // namespace calyx::platform
