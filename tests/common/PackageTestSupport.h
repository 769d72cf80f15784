#pragma once

// Package zips for the update tests, written with minizip's zip writer.

#include "support/RawHttpServer.h"

#include <minizip/zip.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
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

// A package zip answered by a RawHttpServer handler that sends its length and
// first half, then holds the rest back until release() (or two minutes): a
// transfer under way for as long as a test needs. Destroying it releases the
// rest, so declare it after the server, which waits for its handlers.
class HeldZip {
public:
    explicit HeldZip(std::string bytes)
        : _state(std::make_shared<State>())
    {
        _state->bytes = std::move(bytes);
    }
    ~HeldZip() { release(); }
    HeldZip(const HeldZip&) = delete;
    HeldZip& operator=(const HeldZip&) = delete;

    RawHttpServer::Handler handler() const
    {
        return [state = _state](RawHttpServer::Connection& connection) {
            const std::string& bytes = state->bytes;
            const size_t half = bytes.size() / 2;
            if (!connection.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes.size())
                    + "\r\nConnection: close\r\n\r\n" + bytes.substr(0, half)))
                return;
            state->halfSent = true;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (!state->released && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            connection.write(bytes.substr(half));
        };
    }
    // Whether the first half has been written to a client.
    bool halfSent() const { return _state->halfSent; }
    void release() { _state->released = true; }

private:
    struct State {
        std::string bytes;
        std::atomic<bool> halfSent { false };
        std::atomic<bool> released { false };
    };
    std::shared_ptr<State> _state;
};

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
