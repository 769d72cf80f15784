#pragma once

// What the Socket.IO client reads of what a server sends: the handshake
// answer, the text packets of the transport and the name in an event
// packet's data. Text work only, apart from the connections, so that it can
// be checked (and fuzzed) on its own.

#include <cstddef>
#include <optional>
#include <string>

namespace calyx::network {

// What a handshake answer holds: "sid:heartbeat:close:transports".
struct SIOHandshake {
    std::string sessionId;
    int heartbeatTimeout = 0;
    int closeTimeout = 0;
};

// Reads a handshake answer; missing or non-numeric fields read 0.
SIOHandshake parseSIOHandshake(const std::string& body);

// Whether a session id may go into the transport's request path as it
// stands: one or more ASCII letters, digits, "-", "_", "." or "~". Anything
// else (a blank, a line break, "#", "/", "?", "%") would change the request.
bool sioIsPlainToken(const std::string& text);

// One packet "type:id:endpoint:data" of the transport.
struct SIOPacket {
    // -1 when the packet does not start with a digit.
    int type = -1;
    // "/" when the packet names none. Without a colon after it, the packet's
    // data is the endpoint's text as well.
    std::string endpoint = "/";
    std::string data;
};

// Reads a packet from `length` bytes, every one of them (a NUL in the data
// is a character of it).
SIOPacket parseSIOPacket(const char* bytes, size_t length);

// The name of an event packet's data {"name":...,"args":...}. Data that is
// not such an object falls back to the text between the first ":" and the
// first "," (or the end, less a closing brace), double quotes removed.
std::string sioEventName(const std::string& data);

// The data of an event packet, {"name":NAME,"args":ARGS}: the name as a JSON
// string (a quote, a backslash and each control character escaped:
// appendJsonStringBody; every other character as its UTF-8 stands), `args`
// placed as it stands. Nothing (std::nullopt) for a name that
// is not valid UTF-8: no JSON string would read back as those bytes.
std::optional<std::string> sioEventData(const std::string& name, const std::string& args);

// The decimal number at the start of `text` from `from` (at most nine
// digits), or -1 when no digit is there.
int sioLeadingNumber(const std::string& text, size_t from = 0);

} // namespace calyx::network
