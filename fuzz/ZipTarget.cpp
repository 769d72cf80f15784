// File reads from inside a zip archive: the archive is the input (held in
// a memory file), and every entry minizip lists (up to 16) is read through
// FileUtils, which must answer the whole entry or nothing.
#include "engine/platform/files/FileUtils.h"

#include <minizip/unzip.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// The input's path: a memory file rewritten for each input.
const std::string& archivePath(int* fd)
{
    static int file = -1;
    static const std::string path = [] {
        file = memfd_create("calyx-fuzz-zip", 0);
        if (file < 0)
            std::abort();
        return "/proc/self/fd/" + std::to_string(file);
    }();
    *fd = file;
    return path;
}

std::vector<std::string> entryNames(const std::string& path)
{
    std::vector<std::string> names;
    unzFile zip = unzOpen(path.c_str());
    if (!zip)
        return names;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK && names.size() < 16; status = unzGoToNextFile(zip)) {
        char name[260];
        unz_file_info info;
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        names.emplace_back(name);
    }
    unzClose(zip);
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int fd = -1;
    const std::string& path = archivePath(&fd);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();

    std::vector<std::string> names = entryNames(path);
    names.emplace_back("missing.txt");
    calyx::FileUtils* files = calyx::FileUtils::getInstance();
    for (const std::string& name : names) {
        ssize_t length = -1;
        unsigned char* bytes = files->getFileDataFromZip(path, name, &length);
        if (bytes) {
            if (length > 0) {
                volatile unsigned char sink = bytes[length - 1];
                (void)sink;
            }
            std::free(bytes);
        } else if (length != 0) {
            std::abort(); // a failed read reports no size
        }
    }
    return 0;
}
