#pragma once

#include <string>
#include <sys/types.h>

namespace calyx::test {

// A real X server for windowed runs: Xvfb on a display number it finds free
// itself, listening on its local socket only, with no window manager. Its
// output is dropped. Stopped (and waited for) when the object goes.
class XvfbServer {
public:
    // Starts the server and waits up to a minute for it to take a display.
    // On failure display() is empty and the reason is a test failure.
    XvfbServer();
    ~XvfbServer() { stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", the value of DISPLAY for its clients.
    const std::string& display() const { return _display; }
    // Ends the server with SIGTERM, as a system shutting down does, and waits
    // for it (SIGKILL after a while). Its clients' connections break.
    void stop();

private:
    pid_t _pid = -1;
    std::string _display;
};

} // namespace calyx::test
