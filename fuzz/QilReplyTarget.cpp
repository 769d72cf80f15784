// The common library's server replies: the body of a reply that came with a
// success status, as QilRequest hands it to the request's callback. The first
// byte says how the rest is read:
//   0: the reply to an unsigned request;
//   1: the reply to a signed request, as it is;
//   2: a payload, signed here and sent as a signed reply's "data", so that
//      mutations reach the payload behind a signature that holds.
// The callback runs once, with a map; a payload signed here is accepted and
// reads as the converter reads it directly.
#include "FuzzSupport.h"
#include "common/JSONConverter.h"
#include "common/QilRequest.h"
#include "common/RequestSigner.h"

#include <cstdint>
#include <string>

using calyx::Value;
using calyx::ValueMap;
using calyx::common::JSONConverter;
using calyx::common::QilRequest;
using calyx::common::RequestSigner;
using calyx::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int mode = data[0] % 3;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string body = rest;
    const std::string payload = rest.substr(0, rest.find('\0'));
    if (mode == 2) {
        // Base64 with line feeds: only the line feeds need escaping.
        body = "{\"data\":\"";
        for (char c : RequestSigner::getInstance()->sign(rest))
            body += c == '\n' ? std::string("\\n") : std::string(1, c);
        body += "\"}";
    }
    int calls = 0;
    Value answer;
    QilRequest::answerReply(
        body,
        [&](const Value& result) {
            ++calls;
            answer = result;
        },
        mode == 0 ? 0 : 1);
    require(calls == 1 && answer.getKind() == Value::Kind::Map);
    if (mode == 2 && !payload.empty())
        require(answer == Value(JSONConverter::getInstance()->parseToValueMap(payload.c_str())));
    return 0;
}
