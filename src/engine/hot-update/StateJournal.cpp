/*
 * Keeps a binary, append-only journal of per-asset download state changes. The file is a 16-byte
 * header (a magic and a 64-bit identity from identityOf) followed by 8-byte records, each holding
 * an asset index, a state and a 24-bit check bound to that identity. append adds records after the
 * last run of records that check, and starts the file over when its header names another identity.
 * apply replays the records that check into a state vector, stopping at the first one that does
 * not. Multi-byte fields are little-endian, written by putWord and read by wordAt.
 */
#include "engine/hot-update/StateJournal.h"

#include "engine/base/Log.h"

#include <xxhash.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace calyx::extension::journal {

namespace {

constexpr char kMagic[8] = { 'C', 'X', 'S', 'T', 'A', 'T', 'E', '1' };
constexpr size_t kHeaderBytes = 16; // the magic, the identity
constexpr size_t kRecordBytes = 8; // the index, the state, a 3-byte check
// A record carrying a state above this does not check, and it ends the checked part of the
// journal.
constexpr uint8_t kLastState = 2; // Manifest::AssetState::DONE
// Records read per block while walking: 8192 records of 8 bytes, so 64 KiB at a time.
constexpr size_t kReadRecords = 8192;

// Little-endian: byte i holds bits 8i to 8i+7, so the index 0x01020304 in 4 bytes is stored as 04
// 03 02 01.
void putWord(unsigned char* at, uint64_t value, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t wordAt(const unsigned char* at, size_t bytes)
{
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i)
        value |= static_cast<uint64_t>(at[i]) << (8 * i);
    return value;
}

// The check of a record: 24 bits of a digest of its fields and the journal's
// identity, so a record of zeros (or of another journal) does not check.
uint32_t checkOf(uint32_t index, uint8_t state, uint64_t identity)
{
    // 13 bytes: 4 for the index, 1 for the state and 8 for the identity, in the same little-endian
    // layout as on disk.
    unsigned char fields[13];
    putWord(fields, index, 4);
    fields[4] = state;
    putWord(fields + 5, identity, 8);
    // Only the low 24 bits are kept, which is what fits in the record's last 3 bytes.
    return static_cast<uint32_t>(XXH3_64bits(fields, sizeof fields) & 0xffffff);
}

void header(unsigned char (&bytes)[kHeaderBytes], uint64_t identity)
{
    std::memcpy(bytes, kMagic, sizeof kMagic);
    putWord(bytes + sizeof kMagic, identity, 8);
}

bool readWhole(int fd, unsigned char* into, size_t bytes, off_t at)
{
    while (bytes > 0) {
        const ssize_t got = ::pread(fd, into, bytes, at);
        // A read of 0 bytes means the file ended early; that counts as a failure, like any error
        // other than an interrupted call.
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            return false;
        }
        into += got;
        bytes -= static_cast<size_t>(got);
        at += got;
    }
    return true;
}

bool writeWhole(int fd, const unsigned char* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, bytes, size);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

// Whether the journal open as fd starts with the header of identity.
bool belongs(int fd, uint64_t identity)
{
    unsigned char found[kHeaderBytes];
    unsigned char wanted[kHeaderBytes];
    header(wanted, identity);
    return readWhole(fd, found, sizeof found, 0) && std::memcmp(found, wanted, sizeof found) == 0;
}

// The bytes of the journal's header and of its whole records that check: a
// tail past them is not part of the journal. Calls onRecord with each.
template <typename OnRecord> off_t checkedLength(int fd, uint64_t identity, off_t size, OnRecord onRecord)
{
    std::vector<unsigned char> block(kReadRecords * kRecordBytes);
    off_t at = kHeaderBytes;
    // Only whole records are read, so a trailing fragment shorter than 8 bytes is left out.
    // Example: a size of 45 holds the header, three records and 5 stray bytes, and the walk ends
    // at 40.
    while (at + static_cast<off_t>(kRecordBytes) <= size) {
        const size_t records = std::min<size_t>(kReadRecords, static_cast<size_t>(size - at) / kRecordBytes);
        if (!readWhole(fd, block.data(), records * kRecordBytes, at))
            return at;
        for (size_t i = 0; i < records; ++i) {
            const unsigned char* record = block.data() + i * kRecordBytes;
            const auto index = static_cast<uint32_t>(wordAt(record, 4));
            const uint8_t state = record[4];
            // The first record that has a bad state, fails its check or is refused by onRecord
            // ends the walk at its own offset, so later records are not visited.
            if (state > kLastState || wordAt(record + 5, 3) != checkOf(index, state, identity)
                || !onRecord(index, state))
                return at;
            at += kRecordBytes;
        }
    }
    return at;
}

} // namespace

uint64_t identityOf(const ManifestContent& content, size_t assetCount)
{
    XXH3_state_t* state = XXH3_createState();
    // When the hashing state cannot be allocated, the identity is 0.
    if (!state)
        return 0;
    XXH3_64bits_reset(state);
    auto add = [state](const std::string& text) {
        // Each text is preceded by its length, so splitting the same characters differently
        // between fields changes the digest: version "ab" with group "c" differs from version "a"
        // with group "bc".
        const uint64_t size = text.size();
        XXH3_64bits_update(state, &size, sizeof size);
        XXH3_64bits_update(state, text.data(), text.size());
    };
    add(content.version);
    for (const std::string& group : content.groups) {
        add(group);
        auto version = content.groupVersions.find(group);
        add(version == content.groupVersions.end() ? std::string() : version->second);
    }
    // The asset count is part of the identity, so a manifest whose table grew or shrank does not
    // take the old journal's records.
    const uint64_t count = assetCount;
    XXH3_64bits_update(state, &count, sizeof count);
    const uint64_t identity = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    return identity;
}

bool append(const std::string& path, uint64_t identity, const std::vector<Change>& changes)
{
    // With no changes, nothing is opened or created.
    if (changes.empty())
        return true;
    // Appended to, never through a link, a named pipe or another name of a
    // file elsewhere.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) {
        logMessage("AssetsManagerEx: cannot open the states journal %s (%s)", path.c_str(), std::strerror(errno));
        return false;
    }
    struct stat info { };
    bool ok = ::fstat(fd, &info) == 0;
    // A link count other than 1 means the same file is reachable under another name, so it is not
    // written.
    if (ok && (!S_ISREG(info.st_mode) || info.st_nlink != 1)) {
        logMessage("AssetsManagerEx: the states journal %s is not a file of its own; not written", path.c_str());
        ::close(fd);
        return false;
    }
    // Appended after the last record that checks; a journal of another
    // manifest is started again.
    off_t end = 0;
    // A file too short for a header, or one whose header names another identity, keeps end at 0
    // and is rewritten from the start.
    if (ok && info.st_size >= static_cast<off_t>(kHeaderBytes) && belongs(fd, identity)) {
        // Whole when its last record checks; otherwise walked to where it
        // stops checking.
        unsigned char last[kRecordBytes];
        const off_t lastAt = info.st_size - static_cast<off_t>(kRecordBytes);
        // The quick path accepts the file when its record area is a whole number of records and
        // the last record checks (or there are none); records before the last are not re-read.
        // Otherwise the walk finds the last offset that checks.
        const bool aligned = (info.st_size - static_cast<off_t>(kHeaderBytes)) % kRecordBytes == 0;
        if (aligned
            && (lastAt < static_cast<off_t>(kHeaderBytes)
                || (readWhole(fd, last, sizeof last, lastAt) && last[4] <= kLastState
                    && wordAt(last + 5, 3) == checkOf(static_cast<uint32_t>(wordAt(last, 4)), last[4], identity))))
            end = info.st_size;
        else
            end = checkedLength(fd, identity, info.st_size, [](uint32_t, uint8_t) { return true; });
    }
    std::vector<unsigned char> bytes;
    bytes.reserve(kHeaderBytes + changes.size() * kRecordBytes);
    // Starting over puts a fresh header first.
    if (end == 0) {
        unsigned char head[kHeaderBytes];
        header(head, identity);
        bytes.insert(bytes.end(), head, head + kHeaderBytes);
    }
    for (const Change& change : changes) {
        unsigned char record[kRecordBytes];
        putWord(record, change.index, 4);
        record[4] = change.state;
        putWord(record + 5, checkOf(change.index, change.state, identity), 3);
        bytes.insert(bytes.end(), record, record + kRecordBytes);
    }
    // The file is cut back to end only when that drops a torn tail or another journal's content.
    // It is positioned there explicitly because it is not opened for appending, then written and
    // synced before the answer.
    ok = ok && (end == info.st_size || ::ftruncate(fd, end) == 0) && ::lseek(fd, end, SEEK_SET) == end
        && writeWhole(fd, bytes.data(), bytes.size()) && ::fdatasync(fd) == 0;
    if (!ok)
        logMessage("AssetsManagerEx: cannot write the states journal %s (%s)", path.c_str(), std::strerror(errno));
    ::close(fd);
    return ok;
}

size_t apply(const std::string& path, uint64_t identity, std::vector<uint8_t>& states)
{
    // A missing or unreadable journal applies nothing, and so does one that is not a regular file
    // or has another identity.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return 0;
    struct stat info { };
    size_t applied = 0;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && belongs(fd, identity)) {
        // Records are applied in file order, so a later record for an index overrides an earlier
        // one; an index past the end of states stops the replay there.
        checkedLength(fd, identity, info.st_size, [&](uint32_t index, uint8_t state) {
            if (index >= states.size())
                return false;
            states[index] = state;
            ++applied;
            return true;
        });
    }
    ::close(fd);
    // The count is of records applied, not of distinct assets.
    return applied;
}

} // namespace calyx::extension::journal
