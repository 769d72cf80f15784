#include "engine/hot-update/Installation.h"

#include "engine/base/Log.h"
#include "engine/hot-update/AssetDigest.h"
#include "engine/hot-update/AssetsManagerEx.h"
#include "engine/hot-update/Folders.h"
#include "engine/platform/files/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace calyx::extension {

const std::string Installation::PLAN_FILENAME = ".update-install";
const std::string Installation::BACKUP_FOLDER = ".update-backup/";
const std::string Installation::UNPACKED_FILENAME = ".update-unpacked";

namespace {

constexpr std::string_view kPlanHeader = "calyx-install 1\n";
// The most a plan (or the record of unpacked files) may hold: it names the
// files of the two manifests an install goes between, each read up to the
// same bound, and is never written larger.
constexpr long long kMaxPlanBytes = Manifest::kMaxFileBytes;
// Where a commit file that is not a whole manifest is set aside.
constexpr std::string_view kDamagedSuffix = ".damaged";

std::string withoutSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The folder part of a relative path ("" or ending with '/') and its name.
std::pair<std::string_view, std::string> split(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return { {}, std::string(path) };
    return { path.substr(0, slash + 1), std::string(path.substr(slash + 1)) };
}

enum class Kind { none, file, link, folder, other };

Kind kindFrom(const struct stat& info)
{
    if (S_ISREG(info.st_mode))
        return Kind::file;
    if (S_ISLNK(info.st_mode))
        return Kind::link;
    return S_ISDIR(info.st_mode) ? Kind::folder : Kind::other;
}

// What `name` is in the open folder, links not followed.
Kind kindAt(int folder, const std::string& name)
{
    struct stat info { };
    if (folder < 0 || name.empty() || ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Kind::none;
    return kindFrom(info);
}

Kind kindOf(const std::string& path)
{
    struct stat info { };
    return ::lstat(path.c_str(), &info) == 0 ? kindFrom(info) : Kind::none;
}

// One open folder under a root, kept while the files of that folder are
// handled (the plan lists them folder by folder): a path of many levels is
// walked once a folder, not once a file. The levels under the root are
// opened without following links; the root itself is the caller's.
class FolderHandle {
public:
    FolderHandle(std::string root, bool rootIsOurs)
        : _root(withoutSlash(std::move(root)))
        , _rootIsOurs(rootIsOurs)
    {
    }
    ~FolderHandle() { forget(); }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    // root + folder (relative: "" or ending with '/'), or -1 when it is not
    // there as a folder; `make` makes the missing levels (and a missing root
    // of ours).
    int at(std::string_view folder, bool make)
    {
        if (_fd >= 0 && folder == _folder)
            return _fd;
        forget();
        const int noFollow = _rootIsOurs ? O_NOFOLLOW : 0;
        int fd = ::open(_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | noFollow);
        if (fd < 0 && make && _rootIsOurs && errno == ENOENT && ::mkdir(_root.c_str(), 0777) == 0)
            fd = ::open(_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        for (size_t start = 0; fd >= 0 && start < folder.size();) {
            const size_t slash = folder.find('/', start);
            const std::string part(folder.substr(start, slash - start));
            start = slash + 1;
            if (part.empty() || part == ".")
                continue;
            int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0 && errno == ENOENT && make && (::mkdirat(fd, part.c_str(), 0777) == 0 || errno == EEXIST))
                next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        if (fd >= 0) {
            _fd = fd;
            _folder = folder;
        }
        return fd;
    }

    // After folders were removed or replaced.
    void forget()
    {
        if (_fd >= 0)
            ::close(_fd);
        _fd = -1;
        _folder.clear();
    }

private:
    std::string _root;
    bool _rootIsOurs;
    std::string _folder;
    int _fd = -1;
};

// Removes the folder `name` in `parent` when it holds nothing but folders;
// false (nothing removed but empty folders) otherwise.
bool removeEmptyTree(int parent, const std::string& name)
{
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    std::vector<std::string> folders;
    bool empty = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string child = entry->d_name;
        if (child == "." || child == "..")
            continue;
        if (kindAt(::dirfd(dir), child) == Kind::folder)
            folders.push_back(child);
        else
            empty = false;
    }
    for (const std::string& child : folders)
        empty = removeEmptyTree(::dirfd(dir), child) && empty;
    ::closedir(dir);
    return empty && ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

// Every file under root + relative (a folder), relative to root, is one
// of `dropped`; links and other kinds count as files.
bool holdsOnly(const std::string& root, const std::string& relative,
    const std::unordered_set<std::string_view, KeyHash>& dropped, std::string& kept)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path base(root);
    for (fs::recursive_directory_iterator it(root + relative, error), end; it != end; it.increment(error)) {
        if (error)
            break;
        if (it->is_directory(error) && !it->is_symlink(error))
            continue;
        const std::string inside = it->path().lexically_relative(base).generic_string();
        if (!dropped.count(inside)) {
            kept = inside;
            return false;
        }
    }
    if (error) {
        kept = relative;
        return false;
    }
    return true;
}

// Sorts paths folder by folder, each folder's files together.
void sortByFolder(std::vector<std::string>& paths)
{
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        const size_t slashA = a.rfind('/');
        const size_t slashB = b.rfind('/');
        const std::string_view folderA(a.data(), slashA == std::string::npos ? 0 : slashA + 1);
        const std::string_view folderB(b.data(), slashB == std::string::npos ? 0 : slashB + 1);
        if (folderA != folderB)
            return folderA < folderB;
        return std::string_view(a).substr(folderA.size()) < std::string_view(b).substr(folderB.size());
    });
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

constexpr std::string_view kMissing = "it is missing";

// Reads a file of the update's made of a header then entries each ended by
// a NUL, handing each to `entry`, which answers why it is not one (and the
// reading stops) or "". Answers why the file cannot be read ("" once read
// to its end, kMissing when it is not there), the entry cut short by the
// end of the file, if any, in `rest`.
std::string readEntries(const std::string& path, std::string_view header,
    const std::function<std::string(std::string&& entry)>& entry, std::string& rest)
{
    std::string why;
    const int fd = openUpdateFile(path, kMaxPlanBytes, true, why);
    if (fd < 0)
        return why.empty() ? std::string(kMissing) : why;
    std::string pending;
    std::string headerRead;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            why = std::string("it cannot be read (") + std::strerror(errno) + ")";
            break;
        }
        if (got == 0)
            break;
        std::string_view bytes(buffer, static_cast<size_t>(got));
        if (headerRead.size() < header.size()) {
            const size_t take = std::min(bytes.size(), header.size() - headerRead.size());
            headerRead.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            if (headerRead != header.substr(0, headerRead.size())) {
                why = "it does not begin as a plan";
                break;
            }
        }
        for (size_t end; !bytes.empty() && (end = bytes.find('\0')) != std::string_view::npos;) {
            pending.append(bytes.substr(0, end));
            bytes.remove_prefix(end + 1);
            why = entry(std::move(pending));
            if (!why.empty())
                break;
            pending.clear();
        }
        if (!why.empty())
            break;
        pending.append(bytes);
    }
    ::close(fd);
    if (why.empty() && headerRead.size() < header.size())
        why = headerRead.empty() ? "it is empty" : "it does not begin as a plan";
    rest = std::move(pending);
    return why;
}

std::vector<std::string> readUnpacked(const std::string& storagePath)
{
    std::vector<std::string> files;
    std::string rest;
    const std::string why = readEntries(
        storagePath + Installation::UNPACKED_FILENAME, {},
        [&](std::string&& file) {
            files.push_back(std::move(file));
            return std::string();
        },
        rest);
    // A record cut short by a kill while it was added has no end: its
    // archive was not unpacked yet.
    if (!why.empty() && why != kMissing)
        logMessage(
            "AssetsManagerEx: the record of unpacked files in %s is not read: %s", storagePath.c_str(), why.c_str());
    return files;
}

// The assets of `previous` that `incoming` drops and that are files in the
// storage folder.
std::vector<std::string> droppedFiles(
    const std::string& storagePath, const Manifest::AssetMap& previous, const Manifest::AssetMap& incoming)
{
    std::vector<std::string> removals;
    Folders folders(storagePath);
    std::unordered_set<std::string_view, KeyHash> keptPaths; // made when first needed
    for (const auto& [key, asset] : previous) {
        if (incoming.count(key))
            continue;
        if (keptPaths.empty())
            for (const auto& [keptKey, keptAsset] : incoming)
                keptPaths.insert(keptAsset.path);
        if (keptPaths.count(asset.path))
            continue;
        if (!folders.staysInside(asset.path)) {
            logMessage("AssetsManagerEx: the dropped asset path %s is outside the storage folder; kept",
                shownForLog(asset.path).c_str());
            continue;
        }
        const Kind kind = kindOf(storagePath + std::string(asset.path));
        if (kind != Kind::none && kind != Kind::folder)
            removals.emplace_back(asset.path); // only files there are deleted there
    }
    sortByFolder(removals);
    return removals;
}

void markReplacing(const std::string& storagePath, Installation::Plan& plan)
{
    FolderHandle placed(storagePath, false);
    plan.replacing.clear();
    for (const std::string& move : plan.moves) {
        const auto [folder, name] = split(move);
        const Kind kind = kindAt(placed.at(folder, false), name);
        plan.replacing.push_back(kind == Kind::file || kind == Kind::link);
    }
}

// Whether the staged files can all be put in place once the dropped files
// are gone: every folder on the way to each is a folder, or not there, or a
// dropped file; and each place is free, a file, or a folder holding dropped
// files only.
bool placesAreFree(const std::string& storagePath, const Installation::Plan& plan, std::string& why)
{
    std::unordered_set<std::string_view, KeyHash> dropped(plan.removals.begin(), plan.removals.end());
    enum class Way { open, ends }; // a folder there, or nothing further down
    std::unordered_map<std::string, Way, KeyHash> ways;
    for (const std::string& move : plan.moves) {
        bool open = true;
        for (size_t slash = move.find('/'); open && slash != std::string::npos; slash = move.find('/', slash + 1)) {
            const std::string folder = move.substr(0, slash);
            if (folder.empty())
                continue;
            auto known = ways.find(folder);
            if (known != ways.end()) {
                open = known->second == Way::open;
                continue;
            }
            const Kind kind = kindOf(storagePath + folder);
            if (kind == Kind::link) {
                why = "the updated file " + shownForLog(move) + " would be reached through the link "
                    + shownForLog(folder);
                return false;
            }
            if ((kind == Kind::file || kind == Kind::other) && !dropped.count(folder)) {
                why = "the updated file " + shownForLog(move) + " needs the folder " + shownForLog(folder)
                    + ", where the storage folder holds a file the new version keeps";
                return false;
            }
            open = kind == Kind::folder;
            ways.emplace(folder, open ? Way::open : Way::ends);
        }
        if (!open || kindOf(storagePath + move) != Kind::folder)
            continue;
        std::string kept;
        if (!holdsOnly(storagePath, move, dropped, kept)) {
            why = "the updated file " + shownForLog(move) + " goes where the storage folder has a folder holding "
                + shownForLog(kept) + ", which the new version keeps";
            return false;
        }
    }
    return true;
}

// What tells, for an install taken up again, whether the file in place is
// the new version's where no backup does: the new manifest's digests, and
// whether the backup folder was lost (it was not a folder and was removed),
// in which case a staged file gone from the staging folder was moved into
// place, the only way such a file leaves it.
struct Evidence {
    std::unordered_map<std::string_view, std::string_view, KeyHash> digests; // by path
    bool backupsLost = false;
    bool stagingLost = false;
};

// The steps of an install, on disk. Each step is a rename whose state is
// read back from the three places a path can be (staged, in place, set
// aside), so that an install is taken up again, or undone, from wherever a
// process stopped.
class Steps {
public:
    Steps(const std::string& storagePath, const Installation::StepHook& step, const Evidence* evidence)
        : _storagePath(storagePath)
        , _staged(storagePath + AssetsManagerEx::STAGING_FOLDER, true)
        , _placed(storagePath, false)
        , _aside(storagePath + Installation::BACKUP_FOLDER, true)
        , _step(step)
        , _evidence(evidence)
    {
    }

    // Whether the file in place at `path` is the new version's, where no
    // backup tells.
    bool newInPlace(std::string_view path) const
    {
        if (!_evidence)
            return false;
        const auto found = _evidence->digests.find(path);
        if (found != _evidence->digests.end() && isMd5Digest(found->second))
            return fileMatchesDigest(_storagePath + std::string(path), found->second);
        return _evidence->backupsLost;
    }

    // Sets a dropped file aside; true when it is not in place any more.
    bool drop(std::string_view path, std::string& why)
    {
        const auto [folder, name] = split(path);
        const int placed = _placed.at(folder, false);
        const Kind kind = kindAt(placed, name);
        if (kind == Kind::none || kind == Kind::folder)
            return true;
        const int aside = _aside.at(folder, true);
        if (aside >= 0 && kindAt(aside, name) == Kind::file) {
            // Set aside already: what is there now came later.
            if (::unlinkat(placed, name.c_str(), 0) == 0)
                return true;
        } else if (aside >= 0 && ::renameat(placed, name.c_str(), aside, name.c_str()) == 0) {
            report("file-set-aside");
            return true;
        }
        why = "cannot set the dropped file " + shownForLog(path) + " aside (" + std::strerror(errno) + ")";
        return false;
    }

    // Moves a staged file into its place, the file there set aside first;
    // true when it is in place. `replacing`: a file was there when the
    // install was planned.
    bool place(std::string_view path, bool replacing, std::string& why)
    {
        const auto [folder, name] = split(path);
        int staged = _staged.at(folder, false);
        const Kind stagedKind = kindAt(staged, name);
        if (stagedKind != Kind::file) {
            // Moved before: the file is in place, and the one it replaces
            // was set aside.
            if (stagedKind == Kind::none && atHand(path, replacing))
                return true;
            why = "the staged file " + shownForLog(path) + " is gone";
            return false;
        }
        int placed = _placed.at(folder, true);
        if (placed < 0) {
            why = "cannot make the folder of " + shownForLog(path) + " (" + std::strerror(errno) + ")";
            return false;
        }
        const Kind there = kindAt(placed, name);
        if (there == Kind::folder) {
            if (!removeEmptyTree(placed, name)) {
                why = "the updated file " + shownForLog(path) + " goes where a folder still holds files";
                return false;
            }
            forgetFolders();
            staged = _staged.at(folder, false);
            placed = _placed.at(folder, false);
        } else if (there != Kind::none) {
            const int aside = _aside.at(folder, true);
            if (aside < 0 || kindAt(aside, name) != Kind::file) {
                if (aside < 0 || ::renameat(placed, name.c_str(), aside, name.c_str()) != 0) {
                    why = "cannot set the replaced file " + shownForLog(path) + " aside (" + std::strerror(errno) + ")";
                    return false;
                }
                report("file-set-aside");
            }
        }
        if (staged < 0 || placed < 0 || ::renameat(staged, name.c_str(), placed, name.c_str()) != 0) {
            why = "cannot move the updated file " + shownForLog(path) + " into place (" + std::strerror(errno) + ")";
            return false;
        }
        report("file-moved");
        return true;
    }

    // Whether place() finds the new file: staged, or moved before.
    bool atHand(std::string_view path, bool replacing)
    {
        const auto [folder, name] = split(path);
        return kindAt(_staged.at(folder, false), name) == Kind::file
            || (kindAt(_placed.at(folder, false), name) == Kind::file
                && (!replacing || kindAt(_aside.at(folder, false), name) == Kind::file || newInPlace(path)));
    }

    // Undoes place(): the new file back to staging (when `taken`, or when
    // the old one was set aside, which only place() does), the old one back
    // in its place. True when nothing of it is left undone; false when the
    // new file is in place and the one it replaced (`replacing`) is nowhere.
    bool unplace(std::string_view path, bool replacing, bool taken)
    {
        const auto [folder, name] = split(path);
        const bool setAside = kindAt(_aside.at(folder, false), name) == Kind::file;
        const Kind there = kindAt(_placed.at(folder, false), name);
        const bool staged = kindAt(_staged.at(folder, false), name) != Kind::none;
        if (replacing && !setAside && !staged && there == Kind::file && (taken || newInPlace(path)))
            return false;
        if ((taken || setAside) && !staged && (there == Kind::file || there == Kind::link)) {
            const int staged = _staged.at(folder, true);
            if (staged < 0 || ::renameat(_placed.at(folder, false), name.c_str(), staged, name.c_str()) != 0)
                return false;
        }
        return !setAside || restore(path);
    }

    // Undoes drop(): the file set aside back in its place. False when it
    // is neither set aside nor in place.
    bool undrop(std::string_view path)
    {
        const auto [folder, name] = split(path);
        if (kindAt(_aside.at(folder, false), name) == Kind::file)
            return restore(path);
        const Kind there = kindAt(_placed.at(folder, false), name);
        return there != Kind::none && there != Kind::folder;
    }

    void forgetFolders()
    {
        _staged.forget();
        _placed.forget();
        _aside.forget();
    }

private:
    bool restore(std::string_view path)
    {
        const auto [folder, name] = split(path);
        int placed = _placed.at(folder, true);
        if (placed >= 0 && kindAt(placed, name) == Kind::folder) {
            // Made for the new version's files, which went back to staging.
            if (!removeEmptyTree(placed, name))
                return false;
            forgetFolders();
            placed = _placed.at(folder, false);
        }
        const int aside = _aside.at(folder, false);
        return placed >= 0 && aside >= 0 && ::renameat(aside, name.c_str(), placed, name.c_str()) == 0;
    }

    void report(const char* name) const
    {
        if (_step)
            _step(name);
    }

    std::string _storagePath;
    FolderHandle _staged;
    FolderHandle _placed;
    FolderHandle _aside;
    const Installation::StepHook& _step;
    const Evidence* _evidence;
};

void removeQuietly(const std::string& path)
{
    std::error_code error;
    std::filesystem::remove_all(path, error); // never follows a link
}

// What a finished or abandoned install leaves: the backups and the plan.
void removeLeftovers(const std::string& storagePath)
{
    removeQuietly(storagePath + Installation::BACKUP_FOLDER);
    removeQuietly(storagePath + Installation::PLAN_FILENAME);
}

// Reads the plan of an install; answers why it cannot be read ("" when it
// was read whole; nothing of it is kept then).
std::string readPlan(const std::string& path, Installation::Plan& plan)
{
    plan = {};
    std::string rest;
    bool ended = false;
    std::string why = readEntries(
        path, kPlanHeader,
        [&](std::string&& entry) -> std::string {
            const char kind = entry.empty() ? '\0' : entry.front();
            if (ended)
                return "it goes on past its end";
            if (entry == "E") {
                ended = true;
                return {};
            }
            if (kind != 'M' && kind != 'P' && kind != 'R')
                return "it holds an entry of no known kind";
            std::string relative = entry.substr(1);
            if (!Manifest::isSafeRelativePath(relative))
                return "it names " + shownForLog(relative) + ", which is not a path inside the storage folder";
            if (kind != 'R')
                plan.replacing.push_back(kind == 'P');
            (kind == 'R' ? plan.removals : plan.moves).push_back(std::move(relative));
            return {};
        },
        rest);
    if (why.empty() && !rest.empty())
        why = "it ends inside an entry";
    else if (why.empty() && !ended)
        why = "it ends before its last entry";
    if (!why.empty())
        plan = {};
    return why;
}

} // namespace

bool Installation::plan(const std::string& storagePath, const Manifest::AssetMap& previous,
    const Manifest::AssetMap& incoming, Plan& plan, std::string& why, std::vector<uint32_t>& unstaged)
{
    plan = {};
    unstaged.clear();
    const std::string staging = storagePath + AssetsManagerEx::STAGING_FOLDER;
    const Kind stagingKind = kindOf(withoutSlash(staging));
    if (stagingKind != Kind::none && stagingKind != Kind::folder) {
        why = "the staging folder " + staging + " is not a folder of the storage folder";
        return false;
    }

    // The staged files of the manifest's own assets and of its archives;
    // anything else in the staging folder is not the update's.
    std::vector<std::string> listed = readUnpacked(storagePath);
    for (const auto& [key, asset] : incoming)
        if (!asset.compressed)
            listed.emplace_back(asset.path);
    sortByFolder(listed);
    FolderHandle staged(staging, true);
    for (std::string& relative : listed) {
        if (!Manifest::isSafeRelativePath(relative))
            continue;
        const auto [folder, name] = split(relative);
        if (kindAt(staged.at(folder, false), name) == Kind::file)
            plan.moves.push_back(std::move(relative));
    }

    // Every new or changed file of the version must be there to install.
    for (size_t index = 0; index < incoming.size(); ++index) {
        const Manifest::AssetRecord asset = incoming.recordAt(index);
        if (asset.compressed)
            continue;
        const size_t found = previous.indexOf(incoming.keyAt(index));
        if (found != Manifest::AssetMap::npos && previous.recordAt(found).md5 == asset.md5)
            continue;
        const auto [folder, name] = split(asset.path);
        if (kindAt(staged.at(folder, false), name) != Kind::file)
            unstaged.push_back(static_cast<uint32_t>(index));
    }
    if (!unstaged.empty()) {
        why = std::to_string(unstaged.size()) + " of its new or changed files are not staged, "
            + shownForLog(incoming.recordAt(unstaged.front()).path) + " the first";
        return false;
    }

    plan.removals = droppedFiles(storagePath, previous, incoming);
    markReplacing(storagePath, plan);
    return placesAreFree(storagePath, plan, why);
}

namespace {

// Flushes the file system holding the storage folder: what was renamed and
// written there so far reaches the disk before the step that relies on it.
void flushStorage(const std::string& storagePath)
{
    const int fd = ::open(storagePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0)
        logMessage("AssetsManagerEx: cannot flush %s to disk (%s)", storagePath.c_str(), std::strerror(errno));
    if (fd >= 0)
        ::close(fd);
}

bool isReplacing(const Installation::Plan& plan, size_t move)
{
    return move < plan.replacing.size() && plan.replacing[move];
}

// Undoes the steps of an install (the moves `taken` among them): the new
// files back to staging, the old ones back in place. Answers "" once the
// old version is whole again, or which old file could not be put back.
std::string undoSteps(Steps& steps, const Installation::Plan& plan, const std::vector<bool>& taken)
{
    steps.forgetFolders();
    std::string_view notBack;
    size_t failed = 0;
    for (size_t i = plan.moves.size(); i-- > 0;) {
        if (!steps.unplace(plan.moves[i], isReplacing(plan, i), taken[i])) {
            notBack = plan.moves[i];
            ++failed;
        }
    }
    for (size_t i = plan.removals.size(); i-- > 0;) {
        if (!steps.undrop(plan.removals[i])) {
            notBack = plan.removals[i];
            ++failed;
        }
    }
    if (!failed)
        return {};
    return "the old " + shownForLog(notBack) + (failed > 1 ? " and " + std::to_string(failed - 1) + " more" : "")
        + " cannot be put back";
}

// The commit file and the plan gone once the old version is whole again.
void forgetInstall(const std::string& storagePath)
{
    std::remove((storagePath + AssetsManagerEx::COMMIT_MANIFEST_FILENAME).c_str());
    removeLeftovers(storagePath);
}

Installation::Outcome carryOutWith(const std::string& storagePath, const Installation::Plan& plan,
    const Installation::StepHook& step, const Evidence* evidence)
{
    Steps steps(storagePath, step, evidence);
    std::string why;
    size_t reached = 0; // the steps of the plan this process took
    bool whole = true;
    for (const std::string& relative : plan.removals) {
        if (!(whole = steps.drop(relative, why)))
            break;
        ++reached;
    }
    for (size_t i = 0; whole && i < plan.moves.size(); ++i) {
        if (!(whole = steps.place(plan.moves[i], isReplacing(plan, i), why)))
            break;
        ++reached;
    }
    const std::string commit = storagePath + AssetsManagerEx::COMMIT_MANIFEST_FILENAME;
    const std::string manifest = storagePath + AssetsManagerEx::MANIFEST_FILENAME;
    if (whole) {
        // Every file in place on the disk before the manifest naming them:
        // a power cut never leaves the new manifest over old files.
        flushStorage(storagePath);
        if (std::rename(commit.c_str(), manifest.c_str()) != 0) {
            why = "cannot put the new manifest in place (" + std::string(std::strerror(errno)) + ")";
            whole = false;
        }
    }
    if (whole) {
        // The new manifest on the disk before its backups go.
        flushStorage(storagePath);
        if (step)
            step("committed");
        // The states record first: left behind, it would have the next
        // manager install the same version again.
        std::remove((storagePath + AssetsManagerEx::TEMP_MANIFEST_FILENAME).c_str());
        std::remove((storagePath + AssetsManagerEx::TEMP_MANIFEST_FILENAME + journal::kSuffix).c_str());
        removeQuietly(storagePath + AssetsManagerEx::STAGING_FOLDER);
        Installation::forgetUnpacked(storagePath);
        removeLeftovers(storagePath);
        return Installation::Outcome::installed;
    }

    std::vector<bool> taken(plan.moves.size());
    for (size_t i = 0; i < taken.size(); ++i)
        taken[i] = plan.removals.size() + i < reached;
    const std::string notBack = undoSteps(steps, plan, taken);
    if (notBack.empty()) {
        logMessage("AssetsManagerEx: %s; the install is undone, the old version kept", why.c_str());
        forgetInstall(storagePath);
        return Installation::Outcome::undone;
    }
    logMessage("AssetsManagerEx: %s, and the install cannot be undone either (%s): the storage folder %s holds "
               "files of both versions; its new manifest stays, and the next start finishes or undoes it",
        why.c_str(), notBack.c_str(), storagePath.c_str());
    return Installation::Outcome::stuck;
}

// The files of a version by path, with their digests.
std::unordered_map<std::string_view, std::string_view, KeyHash> filesOf(const Manifest::AssetMap& assets)
{
    std::unordered_map<std::string_view, std::string_view, KeyHash> files;
    for (const auto& [key, asset] : assets)
        if (!asset.compressed)
            files.emplace(asset.path, asset.md5);
    return files;
}

// Every regular file under a folder of the storage folder, relative to it.
std::vector<std::string> filesUnder(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    if (kindOf(withoutSlash(folder)) != Kind::folder)
        return files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_symlink(error) || !it->is_regular_file(error))
            continue;
        std::string relative = it->path().lexically_relative(folder).generic_string();
        if (!relative.ends_with(".temp") && Manifest::isSafeRelativePath(relative))
            files.push_back(std::move(relative));
    }
    return files;
}

// The plan of a committed install whose plan cannot be read, worked out
// again from the folder: the new version's files (its manifest's and its
// archives') staged, or moved into place (set aside before them, or in
// place as the new version has them), the files of `previous` it drops, and
// the files set aside. A new file found nowhere, or in place as the old
// version had it, goes to `missing`. Without `previous` (the storage folder
// held no manifest: the version installed was the game's own, none of
// whose files are there), a new file found nowhere is taken to be one the
// game ships, unchanged, unless the staging folder was lost.
Installation::Plan workedOutPlan(const std::string& storagePath, const Manifest::AssetMap* previous,
    const Manifest::AssetMap& incoming, const Evidence& evidence, std::vector<std::string>& missing)
{
    const std::string staging = storagePath + AssetsManagerEx::STAGING_FOLDER;
    const std::string aside = storagePath + Installation::BACKUP_FOLDER;
    const auto newFiles = filesOf(incoming);
    const auto oldFiles = previous ? filesOf(*previous) : decltype(newFiles)();

    std::vector<std::string> listed = readUnpacked(storagePath);
    const bool archives
        = std::any_of(incoming.begin(), incoming.end(), [](const auto& entry) { return entry.second.compressed; });
    if (archives && listed.empty()) {
        // An older engine kept no record of what its archives unpacked to:
        // every staged file is the update's, as it took them.
        listed = filesUnder(staging);
    }
    for (const auto& [path, md5] : newFiles)
        listed.emplace_back(path);
    sortByFolder(listed);

    Installation::Plan plan;
    std::unordered_set<std::string, KeyHash> moving;
    FolderHandle staged(staging, false);
    FolderHandle placed(storagePath, false);
    FolderHandle backups(aside, false);
    for (const std::string& path : listed) {
        if (!Manifest::isSafeRelativePath(path))
            continue;
        const auto [folder, name] = split(path);
        const bool isStaged = kindAt(staged.at(folder, false), name) == Kind::file;
        const bool isAside = kindAt(backups.at(folder, false), name) == Kind::file;
        const Kind there = kindAt(placed.at(folder, false), name);
        const auto oldFile = oldFiles.find(path);
        const auto newFile = newFiles.find(path);
        const bool unchanged
            = oldFile != oldFiles.end() && newFile != newFiles.end() && oldFile->second == newFile->second;
        bool replacing = isAside || there == Kind::file || there == Kind::link;
        if (!isStaged && there != Kind::file) {
            if (!isAside && (unchanged || (!previous && newFile != newFiles.end() && !evidence.stagingLost)))
                continue;
            missing.push_back(path);
            continue;
        }
        if (!isStaged && !isAside) {
            if (unchanged)
                continue;
            // Moved, with nothing set aside: where nothing was, or where
            // the backup was lost. A staged file leaves a staging folder
            // that was kept only that way.
            const bool digest = newFile != newFiles.end() && isMd5Digest(newFile->second);
            if (digest ? !fileMatchesDigest(storagePath + path, newFile->second) : evidence.stagingLost) {
                missing.push_back(path); // the old version's
                continue;
            }
            replacing = evidence.backupsLost && oldFile != oldFiles.end();
        }
        plan.moves.push_back(path);
        plan.replacing.push_back(replacing);
        moving.insert(path);
    }
    if (previous)
        plan.removals = droppedFiles(storagePath, *previous, incoming);
    for (const std::string& path : filesUnder(aside))
        if (!moving.count(path))
            plan.removals.push_back(path);
    sortByFolder(plan.removals);
    return plan;
}

// A plan read whole that is not the one for this install: it leaves out a
// staged file of the new version. Answers why, or "".
std::string leftOut(const std::string& storagePath, const Installation::Plan& plan, const Manifest::AssetMap& incoming)
{
    const std::unordered_set<std::string_view, KeyHash> moves(plan.moves.begin(), plan.moves.end());
    std::vector<std::string> staged;
    for (const auto& [path, md5] : filesOf(incoming))
        if (!moves.count(path))
            staged.emplace_back(path);
    sortByFolder(staged);
    FolderHandle folder(storagePath + AssetsManagerEx::STAGING_FOLDER, false);
    for (const std::string& path : staged) {
        const auto [parent, name] = split(path);
        if (Manifest::isSafeRelativePath(path) && kindAt(folder.at(parent, false), name) == Kind::file)
            return "it leaves out the staged file " + shownForLog(path);
    }
    return {};
}

// Loads the manifest at path when it is a whole one.
bool loadWhole(Manifest& manifest, const std::string& path)
{
    if (kindOf(path) != Kind::file)
        return false;
    manifest.parse(path);
    return manifest.isLoaded();
}

// Removes from the storage folder every file of the versions an install
// went between (those its plan names, those either manifest lists), the
// installed manifest and what the install kept; the staged files stay for
// the next update. False when one could not be removed.
bool dropBoth(const std::string& storagePath, const Installation::Plan& plan, const Manifest& updated)
{
    Manifest previous;
    loadWhole(previous, storagePath + AssetsManagerEx::MANIFEST_FILENAME);
    std::vector<std::string> paths = plan.moves;
    paths.insert(paths.end(), plan.removals.begin(), plan.removals.end());
    for (const Manifest* manifest : { static_cast<const Manifest*>(&previous), &updated })
        if (manifest->isLoaded())
            for (const auto& [path, md5] : filesOf(manifest->getAssets()))
                paths.emplace_back(path);
    sortByFolder(paths);
    Folders folders(storagePath);
    bool removed = true;
    for (const std::string& path : paths) {
        const Kind kind = kindOf(storagePath + path);
        if (folders.staysInside(path) && (kind == Kind::file || kind == Kind::link))
            removed = std::remove((storagePath + path).c_str()) == 0 && removed;
    }
    const std::string manifest = storagePath + AssetsManagerEx::MANIFEST_FILENAME;
    if (!removed || (std::remove(manifest.c_str()) != 0 && errno != ENOENT))
        return false;
    flushStorage(storagePath);
    forgetInstall(storagePath);
    return true;
}

} // namespace

bool Installation::writePlan(const std::string& storagePath, const Plan& plan)
{
    platform::AtomicFileWriter file(storagePath + PLAN_FILENAME);
    long long size = static_cast<long long>(kPlanHeader.size());
    bool ok = file.write(kPlanHeader);
    std::string batch;
    auto add = [&](char kind, const std::string& relative) {
        batch += kind;
        batch += relative;
        batch += '\0';
        size += static_cast<long long>(relative.size()) + 2;
        if (batch.size() >= 65536) {
            ok = ok && size <= kMaxPlanBytes && file.write(batch);
            batch.clear();
        }
    };
    for (const std::string& relative : plan.removals)
        add('R', relative);
    for (size_t i = 0; i < plan.moves.size(); ++i)
        add(isReplacing(plan, i) ? 'P' : 'M', plan.moves[i]);
    add('E', {}); // a plan cut between two entries is told by this one missing
    if (size > kMaxPlanBytes)
        logMessage("AssetsManagerEx: the plan of the install in %s would pass %lld bytes; not written",
            storagePath.c_str(), kMaxPlanBytes);
    if (!ok || size > kMaxPlanBytes || !file.write(batch) || !file.commit())
        return false;
    // The staged files too reach the disk before the commit that names them.
    flushStorage(storagePath);
    return true;
}

Installation::Outcome Installation::carryOut(const std::string& storagePath, const Plan& plan, const StepHook& step)
{
    return carryOutWith(storagePath, plan, step, nullptr);
}

Installation::Outcome Installation::recover(const std::string& storagePath, const StepHook& step)
{
    // The update's own folders are never links: one made a link (after a
    // kill, by whatever else writes here) is removed, never followed; the
    // staged files it stood for are fetched again.
    Evidence evidence;
    for (const std::string& folder : { AssetsManagerEx::STAGING_FOLDER, BACKUP_FOLDER }) {
        const std::string path = storagePath + folder.substr(0, folder.size() - 1);
        const Kind kind = kindOf(path);
        if (kind != Kind::none && kind != Kind::folder) {
            logMessage("AssetsManagerEx: %s is not a folder of the storage folder; removed", path.c_str());
            std::remove(path.c_str());
            (folder == BACKUP_FOLDER ? evidence.backupsLost : evidence.stagingLost) = true;
        }
    }
    const std::string commit = storagePath + AssetsManagerEx::COMMIT_MANIFEST_FILENAME;
    const Kind commitKind = kindOf(commit);
    if (commitKind == Kind::none) {
        // Finished, or never committed: the backups and the plan are of no
        // use; the staged files wait for the update to be taken up again.
        if (kindOf(storagePath + PLAN_FILENAME) != Kind::none || kindOf(storagePath + BACKUP_FOLDER) != Kind::none)
            removeLeftovers(storagePath);
        return Outcome::nothing;
    }

    // A commit that is not a whole manifest is never installed: the install
    // is undone, from its plan or from what is on disk.
    Manifest incoming;
    const bool commitWhole = loadWhole(incoming, commit);
    if (!commitWhole) {
        const std::string aside = commit + std::string(kDamagedSuffix);
        removeQuietly(aside);
        if (std::rename(commit.c_str(), aside.c_str()) != 0)
            removeQuietly(commit);
        logMessage("AssetsManagerEx: %s is not a whole manifest%s; set aside as %s, never installed", commit.c_str(),
            commitKind == Kind::file ? "" : " (not a regular file)", aside.c_str());
    }
    Manifest staged; // what the states record says the update is, for undoing it without a commit
    const Manifest& updated = commitWhole ? incoming : staged;
    if (!commitWhole)
        loadWhole(staged, storagePath + AssetsManagerEx::TEMP_MANIFEST_FILENAME);
    if (updated.isLoaded())
        evidence.digests = filesOf(updated.getAssets());
    Steps steps(storagePath, step, &evidence);

    Plan plan;
    std::string planWhy = readPlan(storagePath + PLAN_FILENAME, plan);
    if (planWhy.empty() && commitWhole)
        planWhy = leftOut(storagePath, plan, incoming.getAssets());
    std::vector<std::string> missing;
    if (!planWhy.empty()) {
        Manifest previous;
        loadWhole(previous, storagePath + AssetsManagerEx::MANIFEST_FILENAME);
        plan = workedOutPlan(storagePath, previous.isLoaded() ? &previous.getAssets() : nullptr,
            updated.isLoaded() ? updated.getAssets() : Manifest::AssetMap(), evidence, missing);
        if (kindOf(storagePath + PLAN_FILENAME) != Kind::file)
            removeQuietly(storagePath + PLAN_FILENAME);
        // Written before anything moves, so that a process stopped during
        // this recovery leaves a plan the next start reads (without it, the
        // next start works it out again).
        if (commitWhole && missing.empty())
            writePlan(storagePath, plan);
    } else {
        for (size_t i = 0; i < plan.moves.size(); ++i)
            if (!steps.atHand(plan.moves[i], isReplacing(plan, i)))
                missing.push_back(plan.moves[i]);
    }
    const std::string planSaid = planWhy.empty() ? std::string()
                                                 : "its plan could not be read (" + planWhy
            + "), so it was worked out "
              "again from the folder";
    if (commitWhole && missing.empty()) {
        const Outcome outcome = carryOutWith(storagePath, plan, step, &evidence);
        if (outcome == Outcome::installed)
            logMessage("AssetsManagerEx: finished installing the update in %s, which the last run left "
                       "unfinished%s%s",
                storagePath.c_str(), planSaid.empty() ? "" : "; ", planSaid.c_str());
        else if (outcome == Outcome::undone)
            logMessage("AssetsManagerEx: the update the last run left unfinished in %s was undone%s%s; it is "
                       "installed again once the game updates",
                storagePath.c_str(), planSaid.empty() ? "" : "; ", planSaid.c_str());
        return outcome;
    }

    // Not to be finished: undone, every new file that was moved in put back
    // in staging (a moved file of a place that was empty is told by the
    // plan: nothing was there).
    const std::string cause = !commitWhole ? "its new manifest is not whole"
                                           : std::to_string(missing.size()) + " of its new files are nowhere, "
            + shownForLog(missing.front()) + " the first";
    std::vector<bool> taken(plan.moves.size());
    for (size_t i = 0; i < taken.size(); ++i)
        taken[i] = !isReplacing(plan, i);
    const std::string notBack = undoSteps(steps, plan, taken);
    if (notBack.empty()) {
        forgetInstall(storagePath);
        logMessage("AssetsManagerEx: the update the last run left unfinished in %s was undone (%s%s%s); it is "
                   "installed again once the game updates",
            storagePath.c_str(), cause.c_str(), planSaid.empty() ? "" : "; ", planSaid.c_str());
        return Outcome::undone;
    }

    // Neither: the folder holds files of both versions. The update is
    // dropped whole, the files of both versions with their manifests, so
    // that the game starts on the version it shipped with, whole, and
    // updates again from there.
    const bool dropped = dropBoth(storagePath, plan, updated);
    logMessage("AssetsManagerEx: the update the last run left unfinished in %s can be neither finished (%s) nor "
               "undone (%s): the folder held files of both versions; %s",
        storagePath.c_str(), cause.c_str(), notBack.c_str(),
        dropped ? "both are removed with their manifests, so the game starts on the version it shipped with and "
                  "updates again"
                : "they could not all be removed; the next start tries again");
    return dropped ? Outcome::dropped : Outcome::stuck;
}

void Installation::recoverUnder(const std::string& root)
{
    std::string folder = root;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    std::vector<std::string> folders { folder };
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && kindAt(::dirfd(dir), name) == Kind::folder)
                folders.push_back(folder + name + "/");
        }
        ::closedir(dir);
    }
    // Only folders an install was under way in: the others are the game's.
    for (const std::string& storage : folders)
        if (kindOf(storage + AssetsManagerEx::COMMIT_MANIFEST_FILENAME) != Kind::none
            || kindOf(storage + PLAN_FILENAME) != Kind::none
            || kindOf(storage + withoutSlash(BACKUP_FOLDER)) != Kind::none)
            recover(storage);
}

bool Installation::recordUnpacked(const std::string& storagePath, const std::vector<std::string>& files)
{
    const std::string path = storagePath + UNPACKED_FILENAME;
    std::string bytes;
    for (const std::string& file : files) {
        bytes += file;
        bytes += '\0';
    }
    // Appended to, never through a link or another name of a file elsewhere.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    struct stat info { };
    bool ok = fd >= 0 && ::fstat(fd, &info) == 0;
    if (ok && (!S_ISREG(info.st_mode) || info.st_nlink != 1)) {
        ok = false;
        errno = EMLINK; // not a file of its own
    }
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        ok = wrote > 0;
        done += ok ? static_cast<size_t>(wrote) : 0;
    }
    ok = ok && ::fdatasync(fd) == 0;
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        logMessage("AssetsManagerEx: cannot record the files an archive unpacks to in %s (%s)", path.c_str(),
            std::strerror(error));
    return ok;
}

void Installation::forgetUnpacked(const std::string& storagePath)
{
    std::remove((storagePath + UNPACKED_FILENAME).c_str());
}

} // namespace calyx::extension
