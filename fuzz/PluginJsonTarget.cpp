// The plug-in layer's JSON reader (ParseUtils): any text. What reads as a
// value writes back as JSON that reads as the same value and writes as the
// same text again, so no number drifts through a write and a read.
#include "FuzzSupport.h"
#include "plugins/ParseUtils.h"
#include "plugins/PlatformJson.h"

#include <cstdint>
#include <string>

using calyx::fuzz::require;
using calyx::plugin::ParseUtils;
using calyx::plugin::PlatformValue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const PlatformValue value = ParseUtils::NSStringToArrayOrNSDictionary(text);
    if (value.isNil())
        return 0;
    // Written as it is (a dictionary around it could pass the depth bound).
    std::string written;
    std::string reason;
    require(calyx::plugin::writePlatformJson(value, &written, &reason));
    const PlatformValue again = ParseUtils::NSStringToArrayOrNSDictionary(written);
    require(again == value);
    std::string rewritten;
    require(calyx::plugin::writePlatformJson(again, &rewritten, &reason) && rewritten == written);
    return 0;
}
