/*
 * Checks that relative paths from a server stay under a root without passing through a symbolic
 * link, and can make the folders they need. check splits a path into its folder part and final
 * name. walk opens that folder level by level without following links, starting from the deepest
 * prefix already in _seen, and adds each level it reaches. linksIn lists a folder's links once and
 * caches the set in _links. Both caches last as long as the object.
 */
#include "engine/hot-update/Folders.h"

#include "engine/hot-update/Manifest.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace calyx::extension {

std::string shownForLog(std::string_view text)
{
    constexpr size_t kShownBytes = 256;
    std::string shown = "\"" + std::string(text.substr(0, kShownBytes)) + "\"";
    if (text.size() > kShownBytes)
        shown += "...";
    return shown;
}

int openUpdateFile(const std::string& path, long long maxBytes, bool noLinks, std::string& why)
{
    why.clear();
    // O_NONBLOCK keeps a named pipe from holding the open until a writer comes; it is cleared
    // further down once the file is known to be regular. With O_NOFOLLOW, a link as the last part
    // fails with ELOOP.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (noLinks ? O_NOFOLLOW : 0));
    if (fd < 0) {
        if (errno == ELOOP)
            why = "it is a link";
        else if (errno != ENOENT)
            why = std::string("it cannot be opened (") + std::strerror(errno) + ")";
        // ENOENT leaves `why` empty, which is how the caller tells "nothing there" from a failure.
        return -1;
    }
    struct stat info { };
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        why = "it is not a regular file";
    else if (info.st_size > maxBytes)
        why = "it is larger than " + std::to_string(maxBytes) + " bytes";
    else if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1)
        why = std::string("it cannot be read (") + std::strerror(errno) + ")";
    else
        return fd;
    ::close(fd);
    return -1;
}

Folders::Folders(std::string root)
    : _root(std::move(root))
{
}

bool Folders::makeFolders(std::string_view relative)
{
    // Keeping the slash gives walk the trailing '/' it expects: "a/b/c.png" gives "a/b/".
    const size_t slash = relative.rfind('/');
    return Manifest::isSafeRelativePath(relative)
        && (slash == std::string_view::npos || walk(relative.substr(0, slash + 1), true) == Walk::Folder);
}

bool Folders::check(std::string_view relative, bool make)
{
    if (!Manifest::isSafeRelativePath(relative))
        return false;
    const size_t slash = relative.rfind('/');
    const std::string_view folder
        = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash + 1);
    if (!folder.empty()) {
        const Walk walked = walk(folder, make);
        if (walked != Walk::Folder)
            return walked == Walk::Missing; // nothing further exists yet
    }
    // For "a/b/c.png" this looks up "c.png" among the links listed in "a/b/".
    return linksIn(folder).count(std::string(relative.substr(folder.size()))) == 0;
}

const std::unordered_set<std::string, KeyHash>& Folders::linksIn(std::string_view folder)
{
    // The empty set is inserted before opening, so a folder that cannot be opened is cached as
    // holding no links.
    auto [links, added] = _links.try_emplace(std::string(folder));
    if (!added)
        return links->second;
    DIR* dir = ::opendir((_root + links->first).c_str());
    if (!dir)
        return links->second;
    while (const dirent* entry = ::readdir(dir)) {
        struct stat info { };
        // Some file systems report DT_UNKNOWN, so the entry is checked with fstatat instead,
        // without following it.
        if (entry->d_type == DT_LNK
            || (entry->d_type == DT_UNKNOWN && ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISLNK(info.st_mode)))
            links->second.insert(entry->d_name);
    }
    ::closedir(dir);
    return links->second;
}

Folders::Walk Folders::walk(std::string_view folder, bool make)
{
    if (_seen.count(std::string(folder)))
        return Walk::Folder;
    // For "a/b/c/" with only "a/" in _seen, the search tries "a/b/" and then "a/", which sets
    // known to 2. The walk then opens root + "a/" and goes through "b" and "c" only.
    size_t known = 0; // the length of the deepest folder seen on the way
    for (size_t end = folder.size() - 1; end > 0 && known == 0;) {
        const size_t slash = folder.rfind('/', end - 1);
        if (slash == std::string_view::npos)
            break;
        if (_seen.count(std::string(folder.substr(0, slash + 1))))
            known = slash + 1;
        end = slash;
    }
    int fd = ::open((_root + std::string(folder.substr(0, known))).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Walk::Missing;
    Walk found = Walk::Folder;
    for (size_t start = known; start < folder.size();) {
        const size_t slash = folder.find('/', start);
        const std::string part(folder.substr(start, slash - start));
        start = slash + 1;
        if (part.empty() || part == ".")
            continue;
        struct stat info { };
        // A level that fails fstatat counts as missing unless `make` is set and the error is
        // ENOENT. In that case it is created, with EEXIST also accepted, and checked again.
        if (::fstatat(fd, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0
            && (!make || errno != ENOENT || (::mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST)
                || ::fstatat(fd, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)) {
            found = Walk::Missing;
            break;
        }
        if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) {
            found = S_ISLNK(info.st_mode) ? Walk::Link : Walk::Missing;
            break;
        }
        // Not followed should it have become a link meanwhile.
        const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            found = errno == ENOTDIR || errno == ELOOP ? Walk::Link : Walk::Missing;
            break;
        }
        ::close(fd);
        fd = next;
        // `start` now points past the slash, so the prefix recorded keeps its trailing '/'.
        _seen.insert(std::string(folder.substr(0, start)));
    }
    ::close(fd);
    // When making, a level that is not a folder blocks everything beneath it, so it is reported as
    // Link and the check fails.
    if (found == Walk::Missing && make)
        return Walk::Link; // a level that is no folder: nothing can be made under it
    return found;
}

} // namespace calyx::extension
