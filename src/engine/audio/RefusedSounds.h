#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace calyx::audio {

// What a file is on disk: any change to it (its bytes rewritten, another
// file put in its place) changes one of these.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the regular file at `path`, or of an open one; nothing for
// what cannot be examined or is no regular file.
std::optional<FileStamp> stampOf(const std::string& path);
std::optional<FileStamp> stampOf(int fd);

// How a sound is read: any way (its opening), or whole into memory (an
// effect), which a sound may be refused for alone (too long, or decoding
// it passed the budget) and still play as music.
enum class SoundUse { any, whole };

// The sound files refused before, each by its path and stamp, with the
// line it was refused with: a file played again unchanged is refused at
// once with that line, so that a game that plays a refused file every frame
// pays its cost once. The kMaxRemembered files refused last are kept.
// Any thread.
class RefusedSounds {
public:
    static constexpr size_t kMaxRemembered = 256;

    // The line `path` was refused with for `use` (a refusal for any use
    // counts for a whole one too), when the file is as it was then; empty
    // otherwise.
    static std::string recall(const std::string& path, const FileStamp& stamp, SoundUse use);
    // Remembers the refusal of the file as `stamp` shows it.
    static void remember(const std::string& path, const FileStamp& stamp, SoundUse use, const std::string& line);
    // Forgets every refusal: the decoder's budget or module changed.
    static void forgetAll();
};

// Logs the line when `path` was refused before for `use` and is unchanged;
// answers whether it was.
bool refusedBefore(const std::string& path, const std::optional<FileStamp>& stamp, SoundUse use);

} // namespace calyx::audio
