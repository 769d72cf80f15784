// The memory inflaters. The first byte picks the entry: even numbers the
// gzip/zlib inflater with a first buffer of 1 to 64 bytes (so the growth
// path runs), capped at 4 KiB when the top bit is set; odd numbers the
// engine's compressed container (a "CCZ!" or "CCZp" header is then expected
// at the start of the rest), capped the same way.
#include "engine/base/ZipUtils.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const unsigned char* input = data + 1;
    const ssize_t length = static_cast<ssize_t>(size - 1);
    unsigned char* output = nullptr;
    const ssize_t cap = (data[0] & 0x80) ? 4096 : 0;
    if ((data[0] & 1) == 0) {
        const ssize_t inflated = calyx::inflateMemoryWithHint(input, length, &output, 1 + ((data[0] >> 1) & 0x3F), cap);
        if (inflated > 0 && output) {
            volatile unsigned char sink = output[inflated - 1];
            (void)sink;
        }
    } else {
        calyx::setCCZKeyWords(0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u, 0x76543210u);
        const int inflated = calyx::inflateCCZData(input, length, &output, static_cast<uint64_t>(cap));
        if (inflated > 0 && output) {
            volatile unsigned char sink = output[inflated - 1];
            (void)sink;
        }
    }
    std::free(output);
    return 0;
}
