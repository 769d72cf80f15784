// A console client's session: its command lines read from a socket, fed in
// pieces of any size, and the uploads it sends, written to a new file that
// replaces the old only once the whole line has come.
#include "engine/core/ConsoleSession.h"

#include "engine/base/Base64.h"
#include "engine/base/Log.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace calyx {

namespace consoledetail {

namespace {

// Where this thread's replies to one client go instead of its socket.
struct ReplySink {
    int fd = -1;
    std::string* text = nullptr;
};
thread_local ReplySink tReplySink;

} // namespace

ReplySinkScope::ReplySinkScope(int fd, std::string* text)
    : _savedFd(tReplySink.fd)
    , _savedText(tReplySink.text)
{
    tReplySink = { fd, text };
}

ReplySinkScope::~ReplySinkScope()
{
    tReplySink = { _savedFd, _savedText };
}

bool sendAll(int fd, const char* data, size_t length)
{
    if (tReplySink.text && tReplySink.fd == fd) {
        tReplySink.text->append(data, length);
        return true;
    }
    while (length > 0) {
        ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == ENOTSOCK)
            sent = ::write(fd, data, length);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

} // namespace consoledetail

using consoledetail::Clock;
using consoledetail::kReadBlock;

namespace {

// The bytes of one group of four base64 characters (at most three) into
// `out`; -1 when the group does not decode.
int decodeGroup(const unsigned char* group, unsigned char* out)
{
    unsigned int length = 0;
    return base64Decode(group, 4, out, &length) == 0 ? static_cast<int>(length) : -1;
}

bool isForbiddenInName(char c)
{
    static const char kForbidden[] = ":/\\?%*<>\"|\r\n\t";
    // Control bytes (a NUL would cut the name short) are refused as well.
    return std::strchr(kForbidden, c) != nullptr || static_cast<unsigned char>(c) < 0x20;
}

// Creates a new file of a random name in `folder` for writing (never an
// existing file or link) and stores its path in *path; null when none can be
// made.
FILE* createTempFile(const std::string& folder, std::string* path)
{
    std::random_device device;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, ".upload-%08x", static_cast<unsigned>(device()));
        const std::string candidate = folder + name;
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        FILE* file = ::fdopen(fd, "wb");
        if (!file) {
            ::close(fd);
            std::remove(candidate.c_str());
            return nullptr;
        }
        *path = candidate;
        return file;
    }
    return nullptr;
}

} // namespace

void Console::Session::dropUpload()
{
    if (!file)
        return;
    std::fclose(file);
    file = nullptr;
    std::remove(temp.c_str());
}

void Console::Session::addData(const char* text, size_t length)
{
    if (length == 0)
        return;
    read += length;
    // A carriage return ends the line only when the newline follows.
    if (heldReturn) {
        heldReturn = false;
        addCharacters("\r", 1);
    }
    if (text[length - 1] == '\r') {
        heldReturn = true;
        --length;
    }
    addCharacters(text, length);
}

bool Console::Session::addLastGroup()
{
    if (count == 0)
        return true;
    for (int i = count; i < 4; ++i)
        group[i] = '=';
    count = 0;
    unsigned char out[3];
    const int length = decodeGroup(group, out);
    if (length < 0)
        return false;
    write(out, static_cast<size_t>(length));
    return true;
}

void Console::Session::addCharacters(const char* text, size_t length)
{
    // Past a refusal the rest of the line is read only to find its end.
    if (failed || tooLarge)
        return;
    unsigned char out[12 * 1024];
    size_t used = 0;
    const auto* next = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = next + length;
    while (next < end) {
        const unsigned char* whole = nullptr;
        if (count == 0 && end - next >= 4) {
            whole = next;
            next += 4;
        } else {
            group[count++] = *next++;
            if (count < 4)
                continue;
            count = 0;
            whole = group;
        }
        // A group that does not decode adds nothing.
        const int decoded = decodeGroup(whole, out + used);
        if (decoded > 0)
            used += static_cast<size_t>(decoded);
        if (used > sizeof out - 3) {
            if (!write(out, used))
                return;
            used = 0;
        }
    }
    write(out, used);
}

bool Console::Session::write(const unsigned char* bytes, size_t length)
{
    if (failed || tooLarge || length == 0)
        return !failed && !tooLarge;
    if (written + length > maxBytes)
        tooLarge = true;
    else if (std::fwrite(bytes, 1, length, file) != length)
        failed = true;
    else
        written += length;
    return !failed && !tooLarge;
}

bool Console::serveLine(int fd)
{
    Session session;
    return serveBlocking(session, fd);
}

bool Console::serveBlocking(Session& session, int fd)
{
    bool any = false;
    char buffer[kReadBlock];
    for (;;) {
        // Only what the line takes is read: the rest stays for the next one.
        bool socket = true;
        ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_PEEK);
        if (got < 0 && errno == ENOTSOCK) {
            socket = false;
            got = ::read(fd, buffer, 1);
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            const bool timedOut = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            if (!any && !session.inLine())
                return false; // nothing read
            return endInput(session, fd, timedOut);
        }
        any = true;
        const void* newline = std::memchr(buffer, '\n', static_cast<size_t>(got));
        const size_t length
            = newline ? static_cast<size_t>(static_cast<const char*>(newline) - buffer) + 1 : static_cast<size_t>(got);
        for (size_t taken = 0; socket && taken < length;) {
            const ssize_t n = ::recv(fd, buffer + taken, length - taken, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return endInput(session, fd, false);
            taken += static_cast<size_t>(n);
        }
        if (!feed(session, fd, buffer, length))
            return false;
        if (newline)
            return true;
    }
}

bool Console::feed(Session& session, int fd, const char* data, size_t length)
{
    using Stage = Session::Stage;
    const char* next = data;
    const char* const end = data + length;
    while (next < end) {
        switch (session.stage) {
        case Stage::Command: {
            const char c = *next++;
            if (c == '\n') {
                if (!runLine(session, fd))
                    return false;
            } else if (c == ' ' && !session.tooLong && session.line == "upload") {
                // The upload data follows its word on the same line.
                session.line.clear();
                session.name.clear();
                session.stage = Stage::UploadName;
            } else if (session.line.size() >= kMaxLineLength) {
                session.tooLong = true; // the rest of the line is read and dropped
            } else {
                session.line.push_back(c);
            }
            break;
        }
        case Stage::UploadName: {
            const char c = *next++;
            if (c == ' ') {
                openUpload(session);
            } else if (isForbiddenInName(c)) {
                logMessage("Console: upload refused: invalid file name");
                session.refusal = "upload: invalid file name!\n";
                session.stage = Stage::Discard;
                if (c == '\n')
                    endRefusal(session, fd);
            } else {
                session.name.push_back(c);
                if (session.name.size() >= kMaxUploadNameLength)
                    openUpload(session);
            }
            break;
        }
        case Stage::UploadData: {
            const auto* newline = static_cast<const char*>(std::memchr(next, '\n', static_cast<size_t>(end - next)));
            const char* stop = newline ? newline : end;
            session.addData(next, static_cast<size_t>(stop - next));
            next = stop;
            if (newline) {
                ++next;
                finishUpload(session, fd);
            }
            break;
        }
        case Stage::Discard: {
            const auto* newline = static_cast<const char*>(std::memchr(next, '\n', static_cast<size_t>(end - next)));
            next = newline ? newline + 1 : end;
            if (newline)
                endRefusal(session, fd);
            break;
        }
        }
    }
    return true;
}

bool Console::endInput(Session& session, int fd, bool timedOut)
{
    using Stage = Session::Stage;
    const char* why = timedOut ? "the client stopped sending" : "the connection ended";
    switch (session.stage) {
    case Stage::Command:
        if (!session.inLine())
            return false;
        if (timedOut) {
            logMessage("Console: a client stopped in the middle of a line; it is dropped");
            return false;
        }
        return runLine(session, fd);
    case Stage::UploadName:
        logMessage("Console: upload cut off inside its file name (%s); nothing written", why);
        break;
    case Stage::UploadData:
        // The upload counts only once its whole line has come.
        session.dropUpload();
        logMessage("Console: upload of '%s' cut off after %zu characters of data (%s before the end of its line); "
                   "'%s' is left as it was",
            session.name.c_str(), session.read, why, session.name.c_str());
        break;
    case Stage::Discard:
        if (timedOut) {
            logMessage("Console: a client stopped in the middle of a line; it is dropped");
            return false;
        }
        endRefusal(session, fd);
        return true;
    }
    session.stage = Stage::Command;
    return false;
}

bool Console::runLine(Session& session, int fd)
{
    std::string line;
    line.swap(session.line);
    const bool tooLong = session.tooLong;
    session.tooLong = false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (tooLong) {
        logMessage("Console: a command line longer than %zu characters was refused", kMaxLineLength);
        sendFormatted(fd, "Command line too long: at most %zu characters\n", kMaxLineLength);
        sendPrompt(fd);
        return true;
    }
    const size_t space = line.find(' ');
    const std::string name = line.substr(0, space);
    const std::string args = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (name.empty()) {
        sendPrompt(fd);
        return true;
    }
    auto found = _commands.find(name);
    if (found == _commands.end()) {
        sendFormatted(fd, "Unknown command '%s'. Type 'help' for the list of commands.\n", name.c_str());
        sendPrompt(fd);
        return true;
    }
    if (name == "upload") {
        // "upload" with nothing after it: no name to write.
        sendFormatted(fd, "upload: invalid file name!\n");
        sendPrompt(fd);
        return true;
    }
    // The replies to the lines before it still go out.
    if (name == "exit" && session.front)
        flushOutput(session, fd);
    found->second.callback(fd, args);
    if (name == "exit")
        return false;
    sendPrompt(fd);
    return true;
}

bool Console::commandUpload(int fd)
{
    Session session;
    session.stage = Session::Stage::UploadName;
    session.promptAfterUpload = false;
    return serveBlocking(session, fd);
}

void Console::openUpload(Session& session)
{
    const std::string& name = session.name;
    // Nothing named, or a name that stands for a folder ("." or ".."), would
    // write the writable folder itself or its parent.
    if (name.empty() || name == "." || name == "..") {
        logMessage("Console: upload refused: invalid file name");
        session.refusal = "upload: invalid file name!\n";
        session.stage = Session::Stage::Discard;
        return;
    }
    // The data goes to a new file that is renamed over the name once the
    // whole line has come and decoded: whatever the name is now (a link to a
    // file elsewhere, say) is replaced, never written through, and an upload
    // refused or cut off on the way leaves it as it was.
    session.path = _writablePath + name;
    struct stat target;
    if (::lstat(session.path.c_str(), &target) == 0 ? !S_ISDIR(target.st_mode) : errno == ENOENT)
        session.file = createTempFile(_writablePath, &session.temp);
    if (!session.file) {
        logMessage("Console: upload: cannot create '%s'", session.path.c_str());
        session.refusal = "can't create file!\n";
        session.stage = Session::Stage::Discard;
        return;
    }
    session.count = 0;
    session.heldReturn = false;
    session.read = 0;
    session.written = 0;
    session.maxBytes = _maxUploadBytes;
    session.failed = false;
    session.tooLarge = false;
    session.stage = Session::Stage::UploadData;
}

void Console::finishUpload(Session& session, int fd)
{
    // A carriage return before the newline ends the line (CR LF), it is no data.
    session.heldReturn = false;
    const bool whole = session.addLastGroup();
    bool failed = session.failed;
    if (std::fclose(session.file) != 0)
        failed = true;
    session.file = nullptr;
    const bool done = !failed && !session.tooLarge && whole;
    if (done && std::rename(session.temp.c_str(), session.path.c_str()) != 0)
        failed = true;
    session.stage = Session::Stage::Command;
    if (!done || failed) {
        // No half-written file stays behind.
        std::remove(session.temp.c_str());
        if (failed) {
            logMessage("Console: upload: cannot write '%s'", session.path.c_str());
            sendFormatted(fd, "can't write file!\n");
        } else if (session.tooLarge) {
            logMessage(
                "Console: upload of '%s' refused: larger than %zu bytes", session.name.c_str(), session.maxBytes);
            sendFormatted(fd, "upload: file too large!\n");
        } else {
            logMessage("Console: upload of '%s' refused: its data ends in a lone base64 character; '%s' is left as "
                       "it was",
                session.name.c_str(), session.name.c_str());
            sendFormatted(fd, "upload: incomplete base64 data!\n");
        }
    }
    if (session.promptAfterUpload)
        sendPrompt(fd);
}

void Console::endRefusal(Session& session, int fd)
{
    if (session.refusal)
        sendFormatted(fd, "%s", session.refusal);
    session.refusal = nullptr;
    session.stage = Session::Stage::Command;
    if (session.promptAfterUpload)
        sendPrompt(fd);
}

} // namespace calyx
