#include "common/ScrambledFile.h"

#include "common/WritableName.h"

#include "engine/base/Log.h"
#include "engine/platform/files/FileUtils.h"

#include <cstdio>
#include <random>
#include <string_view>

namespace calyx::common {

namespace {

static_assert(sizeof(kScrambleKey) - 1 == 16, "the scramble key is 16 bytes");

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

    // Written beside the target and renamed over it, so a reader never sees
    // half a file.
    const std::string temp = path + ".tmp";
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file) {
        logMessage("saveScrambledFile: cannot write %s", path.c_str());
        return;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
        logMessage("saveScrambledFile: cannot write %s", path.c_str());
        std::remove(temp.c_str());
    }
}

std::string loadScrambledFile(const char* name)
{
    if (!name || !*name || !isWritableName(name, "loadScrambledFile"))
        return {};
    FileUtils* files = FileUtils::getInstance();
    const std::string path = files->getWritablePath() + name;
    if (!files->isFileExist(path))
        return {};
    const Data data = files->getDataFromFile(path);
    const size_t size = static_cast<size_t>(data.getSize());
    if (size < kScrambleHeader) {
        logMessage("loadScrambledFile: %s is shorter than its header", path.c_str());
        return {};
    }
    const auto* raw = data.getBytes();
    const uint8_t r = raw[0];
    const uint32_t n = (uint32_t(raw[1]) << 24) | (uint32_t(raw[2]) << 16) | (uint32_t(raw[3]) << 8) | uint32_t(raw[4]);
    std::string text(reinterpret_cast<const char*>(raw) + kScrambleHeader, size - kScrambleHeader);
    scramble(text, r);
    if (text.size() > n)
        text.resize(n);
    return text;
}

} // namespace calyx::common
