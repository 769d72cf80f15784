// What a Socket.IO server sends the client: the handshake answer and the
// transport's text packets, with the event name read from a packet's data
// (JSON first, then the text fallback), and the event data the client
// writes for a name. The same bytes go through each.
#include "FuzzSupport.h"
#include "engine/base/TextEncoding.h"
#include "engine/network/SocketIOPackets.h"

#include <cstdint>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace calyx::network;
    using calyx::fuzz::require;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const SIOHandshake handshake = parseSIOHandshake(bytes);
    require(handshake.heartbeatTimeout >= 0 && handshake.closeTimeout >= 0);
    require(handshake.sessionId.size() <= bytes.size());

    const SIOPacket packet = parseSIOPacket(bytes.data(), bytes.size());
    require(packet.type >= -1 && packet.type <= 999999999);
    if (packet.type >= 0) {
        // Endpoint and data are parts of the text, the data its end (NULs
        // are characters like any other).
        require(!packet.endpoint.empty() && packet.data.size() <= bytes.size());
        require(bytes.compare(bytes.size() - packet.data.size(), packet.data.size(), packet.data) == 0);
        const std::string name = sioEventName(packet.data);
        require(name.size() <= packet.data.size());
    }
    (void)sioEventName(bytes);

    // The same bytes as the name of an event the client sends: refused when
    // they are no UTF-8, else read back by a JSON reader as they were.
    const std::optional<std::string> event = sioEventData(bytes, "[]");
    const auto* cursor = reinterpret_cast<const calyx::UTF8*>(bytes.data());
    require(event.has_value() == calyx::isLegalUTF8String(cursor, cursor + bytes.size()));
    if (event)
        require(sioEventName(*event) == bytes);
    return 0;
}
