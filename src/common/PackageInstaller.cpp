/*
 * Installs a package zip so that a kill at any point leaves one whole version of the live folder.
 * installPackage runs recoverInterruptedInstall, fills the staging folder with copyLiveFolder and
 * unpackArchive, and renames it to the ready name. It then moves the live folder to the old name
 * and runs recovery again, which puts ready in place and deletes old. unpackArchive checks each
 * entry's name and mode before unpackEntry streams it through one shared buffer, counting bytes
 * across the whole archive. The step hook and both limits are process-wide globals changed only by
 * the testing setters.
 */
#include "common/PackageInstaller.h"

#include "engine/base/Log.h"
#include "engine/hot-update/Manifest.h"
#include "engine/platform/files/RegularFile.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace calyx::common {

namespace {

// Each stage's presence tells recoverInterruptedInstall how far an earlier install got.
constexpr const char* kLive = "update";
constexpr const char* kStaging = "update.new";
constexpr const char* kReady = "update.ready";
constexpr const char* kOld = "update.old";
// Holds a name plus its terminating zero, so names of 512 bytes or more come back cut.
constexpr size_t kNameBuffer = 512;
constexpr size_t kChunk = 8192;

PackageInstaller::StepHook g_stepHook = nullptr;

constexpr uint64_t kMaxEntries = 65536;
uint64_t g_maxUnpackedBytes = PackageInstaller::kMaxUnpackedBytes;
uint64_t g_maxEntries = kMaxEntries;

void step(const char* name)
{
    if (g_stepHook)
        g_stepHook(name);
}

void removeTree(const fs::path& path)
{
    std::error_code ec;
    // remove_all treats a missing path as no error, so removing a stage that was never made is
    // quiet; failures are only logged.
    fs::remove_all(path, ec);
    if (ec)
        logMessage("PackageInstaller: cannot remove %s: %s", path.c_str(), ec.message().c_str());
}

// Removes what stands at path unless it is a real folder (not a link to
// one), with a line.
void removeIfNoFolder(const fs::path& path)
{
    struct stat info;
    // A failed lstat means nothing stands there or nothing can be learned, and the name is left
    // alone.
    if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return;
    const char* kind = platform::nonFileKind(info.st_mode);
    if (std::remove(path.c_str()) == 0)
        logMessage("PackageInstaller: removed %s (%s at the name of an install's folder; never followed)", path.c_str(),
            kind ? kind : "a file");
    else
        logMessage("PackageInstaller: cannot remove %s: %s", path.c_str(), std::strerror(errno));
}

bool pathExists(const fs::path& path)
{
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as present; on error this
    // answers false.
    return fs::exists(fs::symlink_status(path, ec));
}

bool renamePath(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) {
        logMessage("PackageInstaller: cannot rename %s to %s: %s", from.c_str(), to.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

// Copies the live folder into the staging folder, leaving symbolic links out
// so that nothing written later can be redirected outside it.
bool copyLiveFolder(const fs::path& live, const fs::path& staging)
{
    std::error_code ec;
    fs::create_directories(staging, ec);
    if (ec) {
        logMessage("PackageInstaller: cannot make %s: %s", staging.c_str(), ec.message().c_str());
        return false;
    }
    // A missing live folder, or a link in its place, leaves the copy empty, so the archive unpacks
    // into a fresh folder.
    if (!fs::is_directory(fs::symlink_status(live, ec)))
        return true;
    fs::copy(live, staging, fs::copy_options::recursive | fs::copy_options::skip_symlinks, ec);
    if (ec) {
        logMessage("PackageInstaller: cannot copy %s: %s", live.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

// The entry name with '\' read as '/'.
std::string normalized(const std::string& name)
{
    std::string out = name;
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

struct Archive {
    unzFile file = nullptr;
    ~Archive()
    {
        if (file)
            unzClose(file);
    }
};

struct Output {
    FILE* file = nullptr;
    ~Output()
    {
        if (file)
            std::fclose(file);
    }
};

// Whether the entry is stored as a symbolic link (Unix mode in the high
// half of the external attributes).
bool isLinkEntry(const unz_file_info& info)
{
    // Archives that store no Unix mode leave this half zero, which never reads as a link.
    const unsigned long mode = (info.external_fa >> 16) & 0xFFFFu;
    return (mode & S_IFMT) == S_IFLNK;
}

// Unpacks the current entry (named `name`, already checked) under `root`.
bool unpackEntry(
    unzFile zip, const fs::path& root, const std::string& name, std::vector<char>& buffer, uint64_t& unpacked)
{
    std::error_code ec;
    const fs::path target = root / name;
    // `name` is not empty, since isSafeEntryName refuses empty names, so back() is defined.
    if (name.back() == '/') {
        fs::create_directories(target, ec);
        if (ec || !fs::is_directory(target)) {
            logMessage("PackageInstaller: cannot make the folder %s", target.c_str());
            return false;
        }
        return true;
    }
    // Archives made by common tools often carry no folder entries.
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
        logMessage("PackageInstaller: cannot make the folder of %s: %s", target.c_str(), ec.message().c_str());
        return false;
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        logMessage("PackageInstaller: cannot open the entry %s", name.c_str());
        return false;
    }
    bool ok = true;
    {
        Output out;
        // Never through a link, though the copy holds none.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        out.file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
        // A descriptor that fdopen did not take is still open, and Output cannot close it.
        if (fd >= 0 && !out.file)
            ::close(fd);
        if (!out.file) {
            logMessage("PackageInstaller: cannot write %s", target.c_str());
            ok = false;
        }
        while (ok) {
            const int read = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
            if (read == 0)
                break;
            if (read < 0) {
                logMessage("PackageInstaller: the entry %s is damaged (%d)", name.c_str(), read);
                ok = false;
            } else if ((unpacked += static_cast<uint64_t>(read)) > g_maxUnpackedBytes) {
                logMessage("PackageInstaller: the package unpacks to more than %llu bytes; nothing is installed",
                    static_cast<unsigned long long>(g_maxUnpackedBytes));
                ok = false;
            } else if (std::fwrite(buffer.data(), 1, static_cast<size_t>(read), out.file)
                != static_cast<size_t>(read)) {
                logMessage("PackageInstaller: cannot write %s", target.c_str());
                ok = false;
            }
        }
        // Flushing brings out a late write error while it can still fail the entry; Output's
        // fclose reports nothing.
        if (ok && std::fflush(out.file) != 0) {
            logMessage("PackageInstaller: cannot write %s", target.c_str());
            ok = false;
        }
    }
    // Closing checks the entry's CRC once it was read to its end.
    const int closed = unzCloseCurrentFile(zip);
    if (ok && closed != UNZ_OK) {
        logMessage("PackageInstaller: the entry %s fails its check (%d)", name.c_str(), closed);
        ok = false;
    }
    return ok;
}

// Whether the file is an archive of no entries: only the 22-byte end
// record, which the zip reader refuses to open.
bool isEmptyArchive(const std::string& zipPath)
{
    static const char kEndRecord[22] = { 'P', 'K', 5, 6 };
    std::error_code ec;
    if (fs::file_size(zipPath, ec) != sizeof kEndRecord || ec)
        return false;
    char bytes[sizeof kEndRecord] = {};
    FILE* file = std::fopen(zipPath.c_str(), "rb");
    if (!file)
        return false;
    const size_t read = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    // The table's unset bytes are zero, so only an end record with zeros after its first four
    // bytes matches.
    return read == sizeof bytes && std::memcmp(bytes, kEndRecord, sizeof bytes) == 0;
}

// Unpacks every entry of the archive under `root`.
bool unpackArchive(const std::string& zipPath, const fs::path& root)
{
    Archive archive;
    archive.file = unzOpen(zipPath.c_str());
    // An archive that opens never takes this test; an empty one installs nothing and counts as
    // success.
    if (!archive.file && isEmptyArchive(zipPath))
        return true;
    if (!archive.file) {
        logMessage("PackageInstaller: %s is not a readable zip archive", zipPath.c_str());
        return false;
    }
    unz_global_info global;
    if (unzGetGlobalInfo(archive.file, &global) != UNZ_OK) {
        logMessage("PackageInstaller: cannot read the entries of %s", zipPath.c_str());
        return false;
    }
    if (global.number_entry == 0)
        return true;
    if (global.number_entry > g_maxEntries) {
        logMessage("PackageInstaller: %s holds %lu entries, more than %llu; nothing is installed", zipPath.c_str(),
            static_cast<unsigned long>(global.number_entry), static_cast<unsigned long long>(g_maxEntries));
        return false;
    }
    std::vector<char> buffer(kChunk);
    uint64_t unpacked = 0;
    for (uLong i = 0; i < global.number_entry; ++i) {
        unz_file_info info;
        char name[kNameBuffer];
        if (unzGetCurrentFileInfo(archive.file, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
            logMessage("PackageInstaller: cannot read entry %lu of %s", static_cast<unsigned long>(i), zipPath.c_str());
            return false;
        }
        if (info.size_filename >= sizeof name) {
            logMessage("PackageInstaller: an entry name of %s is too long", zipPath.c_str());
            return false;
        }
        const std::string entry(name, info.size_filename);
        // A link entry is refused whatever its name, and any refused entry fails the whole
        // archive.
        if (!PackageInstaller::isSafeEntryName(entry) || isLinkEntry(info)) {
            logMessage("PackageInstaller: %s holds the unsafe entry \"%s\"; nothing is installed", zipPath.c_str(),
                entry.c_str());
            return false;
        }
        if (!unpackEntry(archive.file, root, normalized(entry), buffer, unpacked))
            return false;
        step("entry");
        // After the last entry unzGoToNextFile would report the end of the list, not UNZ_OK, so it
        // is skipped.
        if (i + 1 < global.number_entry && unzGoToNextFile(archive.file) != UNZ_OK) {
            logMessage(
                "PackageInstaller: cannot reach entry %lu of %s", static_cast<unsigned long>(i + 1), zipPath.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

void PackageInstaller::setStepHookForTesting(StepHook hook)
{
    g_stepHook = hook;
}

uint64_t PackageInstaller::maxUnpackedBytes()
{
    return g_maxUnpackedBytes;
}

void PackageInstaller::setUnpackLimitsForTesting(uint64_t maxBytes, uint64_t maxEntries)
{
    g_maxUnpackedBytes = maxBytes ? maxBytes : kMaxUnpackedBytes;
    g_maxEntries = maxEntries ? maxEntries : kMaxEntries;
}

bool PackageInstaller::isSafeEntryName(const std::string& name)
{
    return extension::Manifest::isSafeRelativePath(name);
}

// A crash mid-unpack leaves only staging, which is deleted. Ready beside live means the swap never
// began, so live goes to old and ready to live. Ready without live means live was already moved,
// so ready is just renamed. Old alone is deleted.
void PackageInstaller::recoverInterruptedInstall(const std::string& folder)
{
    const fs::path base(folder);
    const fs::path live = base / kLive;
    const fs::path ready = base / kReady;
    const fs::path old = base / kOld;
    // Only a folder an install made stands at these names; anything else
    // (a link to a folder elsewhere above all) would be installed, copied
    // into or emptied through.
    for (const fs::path& made : { ready, old, base / kStaging })
        removeIfNoFolder(made);
    if (pathExists(ready)) {
        // A complete copy waits: finish the swap an earlier run began.
        if (pathExists(live)) {
            // Old must be gone first, since renaming onto a non-empty folder fails.
            removeTree(old);
            // On a failed rename the stages stay as found, so the next call retries the same step.
            if (!renamePath(live, old))
                return;
        }
        if (!renamePath(ready, live))
            return;
    }
    removeTree(old);
    removeTree(base / kStaging);
}

bool PackageInstaller::installPackage(const std::string& zipPath)
{
    const size_t slash = zipPath.find_last_of("/\\");
    if (slash == std::string::npos) {
        logMessage("PackageInstaller: the package path %s names no folder", zipPath.c_str());
        return false;
    }
    // The archive reader would wait on a named pipe and read a device without
    // end: only a regular file is a package.
    int fd = -1;
    struct stat info;
    std::string why;
    const platform::FileCheck check = platform::openRegularFile(zipPath, -1, &fd, &info, &why);
    if (fd >= 0)
        ::close(fd);
    // Any other outcome is left to unpackArchive, which fails on a zip it cannot open.
    if (check == platform::FileCheck::NotRegular) {
        platform::setAside(zipPath, "PackageInstaller", why, "nothing is installed");
        return false;
    }
    // For "/w/hero_121.zip" this is "/w/", with the slash kept.
    const std::string folder = zipPath.substr(0, slash + 1);
    // Runs first so that a leftover staging folder cannot mix into the new copy, and so that a
    // ready copy from an earlier run is installed before the live folder is copied.
    recoverInterruptedInstall(folder);
    const fs::path base(folder);
    const fs::path staging = base / kStaging;
    const fs::path live = base / kLive;
    // Any failure deletes the staging folder; the live folder is untouched.
    if (!copyLiveFolder(live, staging) || !unpackArchive(zipPath, staging)) {
        removeTree(staging);
        return false;
    }
    if (!renamePath(staging, base / kReady)) {
        removeTree(staging);
        return false;
    }
    step("ready");
    // A failure here leaves ready waiting, and the next recovery finishes the swap.
    if (pathExists(live) && !renamePath(live, base / kOld))
        return false;
    step("swapped");
    recoverInterruptedInstall(folder);
    // False when a rename inside recovery failed and no live folder stands.
    return pathExists(live);
}

} // namespace calyx::common
