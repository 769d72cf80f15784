#include "engine/hot-update/Installation.h"

#include "engine/base/Log.h"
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

std::vector<std::string> readUnpacked(const std::string& storagePath)
{
    std::vector<std::string> files;
    std::FILE* in = std::fopen((storagePath + Installation::UNPACKED_FILENAME).c_str(), "rb");
    if (!in)
        return files;
    std::string record;
    for (int c; (c = std::fgetc(in)) != EOF;) {
        if (c != '\0') {
            record += static_cast<char>(c);
            continue;
        }
        files.push_back(std::move(record));
        record.clear();
    }
    // A record cut short by a kill while it was added has no end: its
    // archive was not unpacked yet.
    std::fclose(in);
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

// The steps of an install, on disk. Each step is a rename whose state is
// read back from the three places a path can be (staged, in place, set
// aside), so that an install is taken up again, or undone, from wherever a
// process stopped.
class Steps {
public:
    Steps(const std::string& storagePath, const Installation::StepHook& step)
        : _staged(storagePath + AssetsManagerEx::STAGING_FOLDER, true)
        , _placed(storagePath, false)
        , _aside(storagePath + Installation::BACKUP_FOLDER, true)
        , _step(step)
    {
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
            if (stagedKind == Kind::none && kindAt(_placed.at(folder, false), name) == Kind::file
                && (!replacing || kindAt(_aside.at(folder, false), name) == Kind::file))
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

    // Undoes place(): the new file back to staging (when `taken`, or when
    // the old one was set aside, which only place() does), the old one back
    // in its place. True when nothing of it is left undone.
    bool unplace(std::string_view path, bool taken)
    {
        const auto [folder, name] = split(path);
        const bool setAside = kindAt(_aside.at(folder, false), name) == Kind::file;
        const Kind there = kindAt(_placed.at(folder, false), name);
        if ((taken || setAside) && kindAt(_staged.at(folder, false), name) == Kind::none
            && (there == Kind::file || there == Kind::link)) {
            const int staged = _staged.at(folder, true);
            if (staged < 0 || ::renameat(_placed.at(folder, false), name.c_str(), staged, name.c_str()) != 0)
                return false;
        }
        return !setAside || restore(path);
    }

    // Undoes drop(): the file set aside back in its place.
    bool undrop(std::string_view path)
    {
        const auto [folder, name] = split(path);
        return kindAt(_aside.at(folder, false), name) != Kind::file || restore(path);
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

    FolderHandle _staged;
    FolderHandle _placed;
    FolderHandle _aside;
    const Installation::StepHook& _step;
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
    std::remove((storagePath + Installation::PLAN_FILENAME).c_str());
}

bool readPlan(const std::string& path, Installation::Plan& plan)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return false;
    std::string bytes;
    char buffer[65536];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        bytes.append(buffer, got);
    const bool read = !std::ferror(in);
    std::fclose(in);
    if (!read || bytes.compare(0, kPlanHeader.size(), kPlanHeader) != 0)
        return false;
    for (size_t at = kPlanHeader.size(); at < bytes.size();) {
        const size_t end = bytes.find('\0', at);
        if (end == std::string::npos)
            return false;
        const char kind = bytes[at];
        std::string relative = bytes.substr(at + 1, end - at - 1);
        if ((kind != 'M' && kind != 'P' && kind != 'R') || !Manifest::isSafeRelativePath(relative))
            return false;
        if (kind != 'R')
            plan.replacing.push_back(kind == 'P');
        (kind == 'R' ? plan.removals : plan.moves).push_back(std::move(relative));
        at = end + 1;
    }
    return true;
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

Installation::Plan Installation::stagedFilesPlan(
    const std::string& storagePath, const Manifest::AssetMap& previous, const Manifest::AssetMap& incoming)
{
    namespace fs = std::filesystem;
    Plan plan;
    const std::string staging = storagePath + AssetsManagerEx::STAGING_FOLDER;
    if (kindOf(withoutSlash(staging)) == Kind::folder) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(staging, error), end; !error && it != end; it.increment(error)) {
            if (!it->is_regular_file(error) || it->is_symlink(error))
                continue;
            std::string relative = it->path().lexically_relative(staging).generic_string();
            if (!relative.ends_with(".temp") && Manifest::isSafeRelativePath(relative))
                plan.moves.push_back(std::move(relative));
        }
    }
    sortByFolder(plan.moves);
    plan.removals = droppedFiles(storagePath, previous, incoming);
    markReplacing(storagePath, plan);
    return plan;
}

bool Installation::writePlan(const std::string& storagePath, const Plan& plan)
{
    platform::AtomicFileWriter file(storagePath + PLAN_FILENAME);
    bool ok = file.write(kPlanHeader);
    std::string batch;
    auto add = [&](char kind, const std::string& relative) {
        batch += kind;
        batch += relative;
        batch += '\0';
        if (batch.size() >= 65536) {
            ok = ok && file.write(batch);
            batch.clear();
        }
    };
    for (const std::string& relative : plan.removals)
        add('R', relative);
    for (size_t i = 0; i < plan.moves.size(); ++i)
        add(i < plan.replacing.size() && plan.replacing[i] ? 'P' : 'M', plan.moves[i]);
    ok = ok && file.write(batch) && file.commit();
    return ok;
}

Installation::Outcome Installation::carryOut(const std::string& storagePath, const Plan& plan, const StepHook& step)
{
    Steps steps(storagePath, step);
    std::string why;
    size_t reached = 0; // the steps of the plan this process took
    bool whole = true;
    for (const std::string& relative : plan.removals) {
        if (!(whole = steps.drop(relative, why)))
            break;
        ++reached;
    }
    for (size_t i = 0; whole && i < plan.moves.size(); ++i) {
        if (!(whole = steps.place(plan.moves[i], i < plan.replacing.size() && plan.replacing[i], why)))
            break;
        ++reached;
    }
    const std::string commit = storagePath + AssetsManagerEx::COMMIT_MANIFEST_FILENAME;
    const std::string manifest = storagePath + AssetsManagerEx::MANIFEST_FILENAME;
    if (whole && std::rename(commit.c_str(), manifest.c_str()) != 0) {
        why = "cannot put the new manifest in place (" + std::string(std::strerror(errno)) + ")";
        whole = false;
    }
    if (whole) {
        if (step)
            step("committed");
        // The states record first: left behind, it would have the next
        // manager install the same version again.
        std::remove((storagePath + AssetsManagerEx::TEMP_MANIFEST_FILENAME).c_str());
        std::remove((storagePath + AssetsManagerEx::TEMP_MANIFEST_FILENAME + journal::kSuffix).c_str());
        removeQuietly(storagePath + AssetsManagerEx::STAGING_FOLDER);
        forgetUnpacked(storagePath);
        removeLeftovers(storagePath);
        return Outcome::installed;
    }

    logMessage("AssetsManagerEx: %s; the install is undone, the old version kept", why.c_str());
    steps.forgetFolders();
    bool undone = true;
    for (size_t i = plan.moves.size(); i-- > 0;)
        undone = steps.unplace(plan.moves[i], plan.removals.size() + i < reached) && undone;
    for (size_t i = plan.removals.size(); i-- > 0;)
        undone = steps.undrop(plan.removals[i]) && undone;
    if (!undone) {
        logMessage("AssetsManagerEx: the install in %s cannot be undone either; the next start tries again",
            storagePath.c_str());
        return Outcome::stuck;
    }
    std::remove(commit.c_str());
    removeLeftovers(storagePath);
    return Outcome::undone;
}

Installation::Outcome Installation::recover(const std::string& storagePath, const StepHook& step)
{
    // The update's own folders are never links: one made a link (after a
    // kill, by whatever else writes here) is removed, never followed; the
    // staged files it stood for are fetched again.
    for (const std::string& folder : { AssetsManagerEx::STAGING_FOLDER, BACKUP_FOLDER }) {
        const std::string path = storagePath + folder.substr(0, folder.size() - 1);
        const Kind kind = kindOf(path);
        if (kind != Kind::none && kind != Kind::folder) {
            logMessage("AssetsManagerEx: %s is not a folder of the storage folder; removed", path.c_str());
            std::remove(path.c_str());
        }
    }
    const std::string commit = storagePath + AssetsManagerEx::COMMIT_MANIFEST_FILENAME;
    if (kindOf(commit) != Kind::file) {
        // Finished, or never committed: the backups and the plan are of no
        // use; the staged files wait for the update to be taken up again.
        if (kindOf(storagePath + PLAN_FILENAME) != Kind::none || kindOf(storagePath + BACKUP_FOLDER) != Kind::none)
            removeLeftovers(storagePath);
        return Outcome::nothing;
    }
    Plan plan;
    if (!readPlan(storagePath + PLAN_FILENAME, plan))
        return Outcome::unplanned;
    const Outcome outcome = carryOut(storagePath, plan, step);
    if (outcome == Outcome::installed)
        logMessage("AssetsManagerEx: finished installing the update in %s, which the last run left unfinished",
            storagePath.c_str());
    else if (outcome == Outcome::undone)
        logMessage("AssetsManagerEx: the update the last run left unfinished in %s was undone; it is installed "
                   "again once the game updates",
            storagePath.c_str());
    return outcome;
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
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    bool ok = fd >= 0;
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
