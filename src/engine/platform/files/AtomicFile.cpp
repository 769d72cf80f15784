#include "engine/platform/files/AtomicFile.h"

#include "engine/base/Log.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace calyx::platform {

namespace {

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

} // namespace

bool writeFileAtomically(const std::string& fullPath, std::string_view bytes)
{
    if (fullPath.empty() || fullPath.back() == '/') {
        logMessage("cannot write file \"%s\": not a file path", fullPath.c_str());
        return false;
    }
    const std::filesystem::path folder = std::filesystem::path(fullPath).parent_path();
    // The temporary name is unique within the process (counter) and across
    // processes (pid); O_EXCL guards against anything left behind.
    static std::atomic<unsigned> counter { 0 };
    std::string tempPath;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tempPath = fullPath + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        // 0666 lets the process umask decide the final permissions, as for any
        // newly created file.
        fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        logMessage("cannot write file \"%s\": %s", fullPath.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    int savedErrno = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && ::rename(tempPath.c_str(), fullPath.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlink(tempPath.c_str());
        logMessage("cannot write file \"%s\": %s", fullPath.c_str(), std::strerror(savedErrno));
        return false;
    }
    // The rename reaches the disk with the folder's entry.
    int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

} // namespace calyx::platform
