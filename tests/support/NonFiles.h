#pragma once

// Things that are not regular files, put at a file's name: what a reader of
// a folder anyone can write to must never open, wait on or read.

#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

namespace calyx::test {

struct NonFile {
    const char* kind; // as the readers name it: "a folder", "a named pipe", ...
    // Puts one at path (its folder exists); false when it cannot.
    bool (*make)(const std::string& path);
};

// A folder with a file in it, a named pipe no one writes to, a socket no one
// listens on, and a device that gives bytes without end (a link to
// /dev/zero, which a test needs no privilege to make).
inline const NonFile kNonFiles[] = {
    { "a folder",
        [](const std::string& path) {
            return ::mkdir(path.c_str(), 0755) == 0 && std::ofstream(path + "/inside") << "kept";
        } },
    { "a named pipe", [](const std::string& path) { return ::mkfifo(path.c_str(), 0644) == 0; } },
    { "a socket",
        [](const std::string& path) {
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            if (path.size() >= sizeof address.sun_path)
                return false;
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const bool made = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            if (fd >= 0)
                ::close(fd);
            return made;
        } },
    { "a device", [](const std::string& path) { return ::symlink("/dev/zero", path.c_str()) == 0; } },
};

// Whether something (a link included, dangling or not) stands at path.
inline bool standsAt(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace calyx::test
