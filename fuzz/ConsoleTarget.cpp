// The debug console's command lines: the input is what a client sends,
// served line by line over a socket pair until the console ends the session
// or the input ends. Without a director, the work commands queue for the
// main thread is dropped. Uploads go to a private writable folder, emptied
// after every input; nothing may appear beside it, and no temporary file of an
// upload may stay in it (a file the input names like one is an upload).
#include "FuzzSupport.h"
#include "ScratchFolder.h"
#include "engine/core/Console.h"
#include "engine/platform/files/StoragePaths.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace fs = std::filesystem;
using calyx::fuzz::require;

namespace {

// A socket holds this much of the input at once; the rest is not sent.
constexpr size_t kMaxInput = 64 * 1024;

// The private folder; its "w/" is the writable folder.
const std::string& privateFolder()
{
    static const std::string& folder = []() -> const std::string& {
        const std::string& path = calyx::fuzz::scratchFolder("console");
        calyx::platform::setStoragePaths({ path, path + "w/" });
        return path;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& folder = privateFolder();
    static calyx::Console* console = new calyx::Console();

    int fds[2];
    require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
    const int buffer = 2 * kMaxInput;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // The whole input waits in the console's socket before it is served, and
    // the client is gone: replies fail at once instead of filling the socket.
    const size_t length = size < kMaxInput ? size : kMaxInput;
    size_t sent = 0;
    while (sent < length) {
        const ssize_t n = send(fds[1], data + sent, length - sent, MSG_DONTWAIT);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    close(fds[1]);
    while (console->serveLine(fds[0])) { }
    // "exit" closes the socket itself.
    if (fcntl(fds[0], F_GETFD) != -1)
        close(fds[0]);

    size_t beside = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        beside += entry.path().filename() != "w";
    require(beside == 0);
    // An upload cut off by the end of the input, or refused, leaves no
    // temporary file behind.
    const std::string_view input(reinterpret_cast<const char*>(data), length);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder + "w")) {
        const std::string name = entry.path().filename().string();
        require(name.rfind(".upload-", 0) != 0 || input.find(" " + name) != std::string_view::npos);
        fs::remove_all(entry.path());
    }
    return 0;
}
