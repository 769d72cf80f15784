#pragma once

// Package zips for the update tests, written with minizip's zip writer.

#include <minizip/zip.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace calyx::test {

struct ZipEntry {
    std::string name; // a name ending in '/' is a folder entry
    std::string data;
    bool symlink = false; // stored with the Unix mode of a symbolic link
};

// Writes the zip; false when minizip refuses.
inline bool writeZip(const std::string& path, const std::vector<ZipEntry>& entries)
{
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const ZipEntry& entry : entries) {
        zip_fileinfo info {};
        if (entry.symlink)
            info.external_fa = static_cast<uLong>(S_IFLNK | 0777) << 16;
        ok = ok
            && zipOpenNewFileInZip(
                   zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION)
                == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Every regular file under `root` by its path relative to it, with its bytes.
inline std::map<std::string, std::string> filesUnder(const std::string& root)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec))
        return files;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        FILE* f = std::fopen(it->path().c_str(), "rb");
        std::string bytes;
        if (f) {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
                bytes.append(buffer, n);
            std::fclose(f);
        }
        files[std::filesystem::relative(it->path(), root).string()] = bytes;
    }
    return files;
}

} // namespace calyx::test
