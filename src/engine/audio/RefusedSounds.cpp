/*
 * Remembers refused sound files for the whole process in one list guarded by one mutex. stampOf
 * identifies a file on disk through stat or fstat. remember records a refusal under its path,
 * stamp and use, and recall finds one again. refusedBefore combines recall with logging the stored
 * line.
 */
#include "engine/audio/RefusedSounds.h"

#include "engine/base/Log.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <mutex>

namespace calyx::audio {

namespace {

struct Refusal {
    std::string path;
    FileStamp stamp;
    SoundUse use;
    std::string line;
};

struct Memory {
    std::mutex mutex;
    std::deque<Refusal> refusals; // the oldest first
};

Memory& memory()
{
    // The Memory is allocated once and never deleted, so it is never destroyed at exit.
    static auto* m = new Memory;
    return *m;
}

int64_t nanoseconds(const timespec& t)
{
    // Seconds and nanoseconds are folded into one count: for example, 2 s and 5 ns become
    // 2000000005.
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::optional<FileStamp> stampOf(const struct stat& st)
{
    // Directories, devices and other non-regular files get no stamp, so no refusal can ever be
    // stored or found for them.
    if (!S_ISREG(st.st_mode))
        return std::nullopt;
    return FileStamp { st.st_dev, st.st_ino, int64_t(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim) };
}

} // namespace

std::optional<FileStamp> stampOf(const std::string& path)
{
    struct stat st { };
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

std::optional<FileStamp> stampOf(int fd)
{
    struct stat st { };
    if (fstat(fd, &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

std::string RefusedSounds::recall(const std::string& path, const FileStamp& stamp, SoundUse use)
{
    Memory& m = memory();
    std::lock_guard lock(m.mutex);
    for (const Refusal& r : m.refusals) {
        // An entry stored for any use also answers a query for whole use. An entry stored for
        // whole use never answers a query for any use.
        if (r.path == path && r.stamp == stamp && (r.use == SoundUse::any || r.use == use))
            return r.line;
    }
    return {};
}

void RefusedSounds::remember(const std::string& path, const FileStamp& stamp, SoundUse use, const std::string& line)
{
    Memory& m = memory();
    std::lock_guard lock(m.mutex);
    // The file as it was before is of no more use.
    std::erase_if(m.refusals, [&](const Refusal& r) { return r.path == path && (r.stamp != stamp || r.use == use); });
    m.refusals.push_back({ path, stamp, use, line });
    // The oldest insertion is dropped first; recall does not refresh an entry's place in the list.
    if (m.refusals.size() > kMaxRemembered)
        m.refusals.pop_front();
}

void RefusedSounds::forgetAll()
{
    Memory& m = memory();
    std::lock_guard lock(m.mutex);
    m.refusals.clear();
}

bool refusedBefore(const std::string& path, const std::optional<FileStamp>& stamp, SoundUse use)
{
    // Without a stamp (the file is unreadable or not regular) nothing can match.
    if (!stamp)
        return false;
    const std::string line = RefusedSounds::recall(path, *stamp, use);
    if (line.empty())
        return false;
    logMessage("%s", line.c_str());
    return true;
}

} // namespace calyx::audio
