#include "common/ScrambledFile.h"

#include "common/WritableName.h"

#include "engine/base/Log.h"
#include "engine/platform/files/AtomicFile.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/platform/files/RegularFile.h"

#include <cstdio>
#include <random>
#include <set>
#include <string_view>
#include <sys/stat.h>

namespace calyx::common {

namespace {

static_assert(sizeof(kScrambleKey) - 1 == 16, "the scramble key is 16 bytes");

// These files keep small texts; one far larger is not read.
constexpr size_t kMaxScrambledFileSize = 16 * 1024 * 1024;

std::function<uint32_t()>& randomSource()
{
    static std::function<uint32_t()> source;
    return source;
}

uint8_t drawOffset()
{
    uint32_t value;
    if (randomSource()) {
        value = randomSource()();
    } else {
        static std::random_device device;
        value = device();
    }
    return static_cast<uint8_t>((value & 0x7f) % 126);
}

// XORs `bytes` in place, block by block, the key position restarting at r in
// every block. The same walk scrambles and unscrambles.
void scramble(std::string& bytes, uint8_t r)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ kScrambleKey[(r + i % kScrambleBlock) % 16]);
}

} // namespace

void setScrambleRandomSource(std::function<uint32_t()> source)
{
    randomSource() = std::move(source);
}

void saveScrambledFile(const char* data, const char* name, int32_t length)
{
    if (!name || !*name || length < 0 || (length > 0 && !data)) {
        logMessage("saveScrambledFile: refused: %s", !name || !*name ? "no file name" : "bad data or length");
        return;
    }
    if (!isWritableName(name, "saveScrambledFile"))
        return;
    const std::string path = FileUtils::getInstance()->getWritablePath() + name;
    const uint8_t r = drawOffset();
    const uint32_t n = static_cast<uint32_t>(length);
    std::string bytes;
    bytes.reserve(kScrambleHeader + n);
    bytes.push_back(static_cast<char>(r));
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<char>((n >> shift) & 0xff));
    std::string body(data ? data : "", n);
    scramble(body, r);
    bytes += body;

    // An older writer put the bytes in "<name>.tmp" first, through whatever
    // stood at that name; a link planted there would have been written
    // through. That name is no longer used and what stands there goes.
    const std::string oldTemp = path + ".tmp";
    struct stat seen;
    if (::lstat(oldTemp.c_str(), &seen) == 0) {
        const char* kind = platform::nonFileKind(seen.st_mode);
        if (std::remove(oldTemp.c_str()) == 0)
            logMessage("saveScrambledFile: removed %s (%s left at a temporary name; never written through)",
                oldTemp.c_str(), kind ? kind : "a file");
    }
    // Written to a new file beside the target (never through a name that is
    // already there) and renamed over it, so a reader never sees half a file.
    // Not waited for on the disk: every launch writes "Saila.o" before its
    // first frame. What a killed run left of such files goes, looked for once
    // a run.
    static std::set<std::string> tidied;
    if (tidied.insert(path).second)
        platform::removeAbandonedTemporaries(path);
    std::string failure;
    if (!platform::writeFileAtomically(path, bytes, &failure, platform::Flush::Lazily))
        logMessage("saveScrambledFile: %s", failure.c_str());
}

std::string loadScrambledFile(const char* name)
{
    if (!name || !*name || !isWritableName(name, "loadScrambledFile"))
        return {};
    const std::string path = FileUtils::getInstance()->getWritablePath() + name;
    std::string data;
    std::string why;
    switch (platform::readRegularFile(path, kMaxScrambledFileSize, data, &why)) {
    case platform::FileCheck::Missing:
        return {};
    case platform::FileCheck::NotRegular:
    case platform::FileCheck::TooLarge:
        // Never one of these files: kept for a look, out of the way of the
        // next save.
        platform::setAside(path, "loadScrambledFile", why);
        return {};
    case platform::FileCheck::Failed:
        logMessage("loadScrambledFile: %s %s", path.c_str(), why.c_str());
        return {};
    case platform::FileCheck::Opened:
        break;
    }
    const size_t size = data.size();
    if (size < kScrambleHeader) {
        logMessage("loadScrambledFile: %s is shorter than its header", path.c_str());
        return {};
    }
    const auto* raw = reinterpret_cast<const unsigned char*>(data.data());
    const uint8_t r = raw[0];
    const uint32_t n = (uint32_t(raw[1]) << 24) | (uint32_t(raw[2]) << 16) | (uint32_t(raw[3]) << 8) | uint32_t(raw[4]);
    std::string text(reinterpret_cast<const char*>(raw) + kScrambleHeader, size - kScrambleHeader);
    scramble(text, r);
    if (text.size() > n)
        text.resize(n);
    return text;
}

} // namespace calyx::common
