#include "engine/platform/files/AtomicFile.h"

#include "engine/base/Log.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace calyx::platform {

bool writeFileAtomically(const std::string& fullPath, std::string_view bytes)
{
    AtomicFileWriter writer(fullPath);
    return writer.write(bytes) && writer.commit();
}

AtomicFileWriter::AtomicFileWriter(const std::string& fullPath)
    : _path(fullPath)
{
    if (fullPath.empty() || fullPath.back() == '/') {
        logMessage("cannot write file \"%s\": not a file path", fullPath.c_str());
        return;
    }
    // The temporary name is unique within the process (counter) and across
    // processes (pid); O_EXCL guards against anything left behind.
    static std::atomic<unsigned> counter { 0 };
    for (int attempt = 0; attempt < 16 && _fd < 0; ++attempt) {
        _tempPath = fullPath + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        // 0666 lets the process umask decide the final permissions, as for any
        // newly created file.
        _fd = ::open(_tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (_fd < 0 && errno != EEXIST)
            break;
    }
    if (_fd < 0)
        logMessage("cannot write file \"%s\": %s", fullPath.c_str(), std::strerror(errno));
}

AtomicFileWriter::~AtomicFileWriter()
{
    abandon();
}

bool AtomicFileWriter::write(std::string_view bytes)
{
    while (_fd >= 0 && !bytes.empty()) {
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
    if (::fsync(_fd) != 0) {
        fail(errno);
        return false;
    }
    const int fd = _fd;
    _fd = -1;
    int error = ::close(fd) != 0 ? errno : 0;
    if (!error && ::rename(_tempPath.c_str(), _path.c_str()) != 0)
        error = errno;
    if (error) {
        ::unlink(_tempPath.c_str());
        logMessage("cannot write file \"%s\": %s", _path.c_str(), std::strerror(error));
        return false;
    }
    // The rename reaches the disk with the folder's entry.
    const std::filesystem::path folder = std::filesystem::path(_path).parent_path();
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
    logMessage("cannot write file \"%s\": %s", _path.c_str(), std::strerror(error));
}

} // namespace calyx::platform
