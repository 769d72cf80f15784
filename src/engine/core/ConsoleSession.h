#pragma once

// Shared by the console's files (internal to the core module): a client's
// session (what it sent so far of its line, its upload in progress, the
// replies the front has yet to send it) and where a thread's replies to a
// client go.

#include "engine/core/Console.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace calyx {

namespace consoledetail {

using Clock = std::chrono::steady_clock;

// The front reads a client's input in blocks of this size.
constexpr size_t kReadBlock = 64 * 1024;

// Sends every byte (a socket or any other descriptor), or appends them to the
// text this thread collects for that descriptor (ReplySinkScope); false when
// the peer is gone or the descriptor is bad.
bool sendAll(int fd, const char* data, size_t length);

// While it lives, this thread's replies to `fd` go to `text` instead of the
// socket: the front collects a client's replies in its session, the main
// thread the reports it writes for a client of the front.
class ReplySinkScope {
public:
    ReplySinkScope(int fd, std::string* text);
    ~ReplySinkScope();
    ReplySinkScope(const ReplySinkScope&) = delete;
    ReplySinkScope& operator=(const ReplySinkScope&) = delete;

private:
    int _savedFd;
    std::string* _savedText;
};

} // namespace consoledetail

struct Console::Session {
    using Clock = consoledetail::Clock;

    enum class Stage {
        Command, // a command line
        UploadName, // an upload's file name, up to its space
        UploadData, // an upload's base64 data, up to the newline
        Discard, // the rest of a refused upload's line
    };
    Stage stage = Stage::Command;
    std::string line;
    bool tooLong = false;

    // The upload in progress.
    std::string name;
    std::string path;
    std::string temp;
    FILE* file = nullptr;
    unsigned char group[4] = {};
    int count = 0; // characters in `group`
    // A carriage return that ends the line when the newline follows.
    bool heldReturn = false;
    size_t read = 0; // characters of data
    size_t written = 0;
    size_t maxBytes = 0;
    bool failed = false;
    bool tooLarge = false;
    // Discard: the reply once the line has gone.
    const char* refusal = nullptr;
    // Whether the prompt follows an upload (not when commandUpload is called
    // by itself).
    bool promptAfterUpload = true;

    // The front's client only.
    bool front = false;
    std::string output; // replies not yet sent, from `sent` on
    size_t sent = 0;
    bool outputGone = false; // the client takes no more replies
    Clock::time_point lastInput;
    Clock::time_point lastOutput;

    ~Session() { dropUpload(); }

    bool inLine() const { return stage != Stage::Command || !line.empty() || tooLong; }
    size_t pendingOutput() const { return output.size() - sent; }

    // Closes and removes the upload's new file: no half-written file stays.
    void dropUpload();
    // Appends the base64 data in `text` (no newline in it), decoded group by
    // group.
    void addData(const char* text, size_t length);
    // The decoded bytes of the last group, read in part: two or three
    // characters carry one or two bytes; false for a lone one, which carries
    // no whole byte.
    bool addLastGroup();

private:
    void addCharacters(const char* text, size_t length);
    bool write(const unsigned char* bytes, size_t length);
};

} // namespace calyx
