#pragma once

#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace calyx::platform {

// Reading files from a folder that anything may have been put in (the
// writable folder above all): a named pipe, a socket, a device or a folder
// may stand at a file's name. Such a thing is never read: opening a named
// pipe would wait for a writer that may never come, a device can give bytes
// without end, and a folder has no bytes. Only a regular file is opened,
// and without waiting, so that a pipe put there between the look and the
// opening is not waited on either.

// What stands at a path of this mode, for log lines ("a folder", "a named
// pipe", "a socket", "a device", "a link", "not a regular file"); null for a
// regular file.
const char* nonFileKind(mode_t mode);

enum class FileCheck {
    Opened, // a regular file within the bound
    Missing, // nothing there (or a folder on the way is missing)
    NotRegular, // something other than a regular file
    TooLarge, // a regular file past the bound
    Failed, // it could not be opened or examined
};

// Opens path for reading when it is a regular file of at most maxBytes bytes
// (negative: any size). Opened: *fd is a descriptor with blocking reads,
// closed on exec, that the caller closes, and *info what fstat says of it.
// Any other answer leaves *fd at -1 and, except for Missing, puts the reason
// in *why when given ("is a named pipe, not a regular file", "is larger than
// 16384 bytes", or the system's error). Never waits, and opens nothing that
// is not a regular file. Any thread.
FileCheck openRegularFile(const std::string& path, long long maxBytes, int* fd, struct stat* info, std::string* why);

// The whole of a regular file of at most maxBytes bytes into `out`, as
// openRegularFile decides; a file that shrinks while it is read is Failed.
FileCheck readRegularFile(const std::string& path, size_t maxBytes, std::string& out, std::string* why);

// Moves what stands at path (a file, a pipe, a link, a folder...) to path +
// ".unreadable", replacing an earlier file there, so that it is neither read
// again nor written over, and logs one line: "<who>: <path> <why>; moved to
// <path>.unreadable" followed by ", <then>" when given (or that it could not
// be moved). True when it moved.
bool setAside(const std::string& path, const char* who, const std::string& why, const char* then = nullptr);

} // namespace calyx::platform
