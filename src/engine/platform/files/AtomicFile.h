#pragma once

#include <string>
#include <string_view>

namespace calyx::platform {

// Whether a write waits until its bytes and its rename are on the disk
// (fsync), so that a power cut leaves the old file or the new one whole, or
// leaves that to the file system's ordering and returns at once (for a
// write on the way of something that must not wait, such as a launch).
enum class Flush { ToDisk, Lazily };

// Replaces the file at fullPath with bytes: a temporary file in the same
// folder, always created new (never opened through a name already there: a
// link planted at its name is not followed, another name is taken), is
// written, flushed to disk (unless Flush::Lazily) and renamed over the
// target, so a reader sees either the old file or the whole new one, and a
// link at the target's name is replaced, not written through. On failure
// the temporary file is removed, the target is untouched, a line is logged
// and the answer is false. With `failure` given, that line is put there
// instead of logged (for a caller that says once what keeps failing).
// The folder must exist.
bool writeFileAtomically(
    const std::string& fullPath, std::string_view bytes, std::string* failure = nullptr, Flush flush = Flush::ToDisk);

// Removes the temporary files of fullPath that processes ended while writing
// it left behind (a kill in the middle of a write): those of a process that
// no longer exists. Those of this process and of live ones are kept.
void removeAbandonedTemporaries(const std::string& fullPath);

// The same in pieces, for a file too large to hold in memory first: write
// appends to the temporary file, commit puts it in place. Without a commit
// (or after a failed write) the temporary file is removed and the target
// stays as it was. Any thread; one writer per object. Failures are logged,
// or put in `failure` when it is given (the last one is kept).
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const std::string& fullPath, std::string* failure = nullptr, Flush flush = Flush::ToDisk);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // False once anything has failed (a line was logged).
    bool ok() const { return _fd >= 0; }
    bool write(std::string_view bytes);
    // Flushes the file to disk (unless Flush::Lazily) and renames it over the
    // target; false (after a log line) when that fails.
    bool commit();
    // Drops what was written; the target stays as it was.
    void abandon();

private:
    void fail(int error);
    void report(const char* reason);

    std::string _path;
    std::string* _failure;
    std::string _tempPath;
    Flush _flush;
    int _fd = -1;
};

} // namespace calyx::platform
