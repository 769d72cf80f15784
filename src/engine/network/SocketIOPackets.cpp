/*
 * Reads the texts a version 1 Socket.IO server sends, and builds the data of outgoing event
 * packets. Every reader splits fields at ':' by hand and reads numbers only through
 * sioLeadingNumber, so no input makes them throw. sioEventName tries a JSON parse first and falls
 * back to splitting the text.
 */
#include "engine/network/SocketIOPackets.h"

#include "engine/base/DocumentDepth.h"
#include "engine/base/JsonText.h"
#include "engine/base/TextEncoding.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cstring>

namespace calyx::network {

int sioLeadingNumber(const std::string& text, size_t from)
{
    // Starting at -1 keeps "no digit" apart from "0"; the nine-digit cap keeps the value below
    // INT_MAX. For example, "25:10" reads 25 and "x" reads -1.
    int value = -1;
    for (size_t i = from; i < text.size() && i < from + 9 && text[i] >= '0' && text[i] <= '9'; ++i)
        value = (value < 0 ? 0 : value * 10) + (text[i] - '0');
    return value;
}

SIOHandshake parseSIOHandshake(const std::string& body)
{
    SIOHandshake result;
    std::string rest = body;
    const size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        result.sessionId = rest.substr(0, colon);
        rest.erase(0, colon + 1);
    }
    // For "abc:60:30:websocket" the session id is "abc", the heartbeat is 60 and the close timeout
    // is 30. A body with no colon keeps an empty session id and reads its heartbeat from the
    // start.
    result.heartbeatTimeout = std::max(0, sioLeadingNumber(rest));
    const size_t next = rest.find(':');
    if (next != std::string::npos)
        result.closeTimeout = std::max(0, sioLeadingNumber(rest, next + 1));
    return result;
}

bool sioIsPlainToken(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
            || c == '.' || c == '~';
    });
}

SIOPacket parseSIOPacket(const char* bytes, size_t length)
{
    SIOPacket packet;
    // A null pointer reads as empty text whatever the length, so the type is -1.
    const std::string text(bytes ? bytes : "", bytes ? length : 0);
    packet.type = sioLeadingNumber(text);
    if (packet.type < 0)
        return packet;
    std::string rest = text;
    // The type and id fields are skipped. For example, "5:1+:/chat:{...}" leaves "/chat:{...}"
    // here, which gives the endpoint "/chat" and the data "{...}".
    size_t colon = rest.find(':');
    rest.erase(0, colon == std::string::npos ? 0 : colon + 1);
    colon = rest.find(':');
    if (colon != std::string::npos)
        rest.erase(0, colon + 1);
    std::string endpoint = rest;
    colon = rest.find(':');
    if (colon != std::string::npos) {
        endpoint = rest.substr(0, colon);
        rest.erase(0, colon + 1);
    }
    // "1::" leaves an empty endpoint here, so the default "/" stays.
    if (!endpoint.empty())
        packet.endpoint = endpoint;
    packet.data = rest;
    return packet;
}

std::optional<std::string> sioEventData(const std::string& name, const std::string& args)
{
    const auto* cursor = reinterpret_cast<const UTF8*>(name.data());
    if (!isLegalUTF8String(cursor, cursor + name.size()))
        return std::nullopt;
    std::string data = "{\"name\":\"";
    data.reserve(data.size() + name.size() + args.size() + 12);
    appendJsonStringBody(data, name);
    data += "\",\"args\":";
    data += args;
    data += '}';
    return data;
}

std::string sioEventName(const std::string& data)
{
    // Hostile nesting is a parse failure here, not a walk down the stack.
    rapidjson::Document document;
    if (parseJsonDocument(document, data.data(), data.size()) && document.IsObject()) {
        auto name = document.FindMember("name");
        if (name != document.MemberEnd() && name->value.IsString())
            return std::string(name->value.GetString(), name->value.GetStringLength());
        // An object whose "name" is missing or not a string gives an empty name, without the
        // fallback.
        return std::string();
    }
    // For "{name:foo}", which fails the parse, there is no comma, so "foo}" loses its brace and
    // "foo" is returned.
    const size_t colon = data.find(':');
    if (colon == std::string::npos)
        return std::string();
    const size_t comma = data.find(',');
    if (comma != std::string::npos && comma < colon)
        return std::string();
    std::string name = data.substr(colon + 1, comma == std::string::npos ? std::string::npos : comma - colon - 1);
    if (comma == std::string::npos && !name.empty() && name.back() == '}')
        name.pop_back();
    std::string unquoted;
    for (char c : name) {
        if (c != '"')
            unquoted += c;
    }
    return unquoted;
}

} // namespace calyx::network
