// Property lists in all three forms (XML, binary "bplist00", old text); the
// reader picks the form from the bytes.
#include "engine/platform/xml/PlistReader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    calyx::Value root;
    calyx::platform::PlistReader::read(
        reinterpret_cast<const char*>(data), size, calyx::platform::PlistReader::Any, &root, "fuzz");
    // Walk what was read, as its users do.
    (void)root.getDescription();
    return 0;
}
