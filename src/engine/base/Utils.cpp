/*
 * Holds the engine's version text and rounds unsigned ints up to powers of two.
 */
#include "engine/base/Utils.h"

namespace calyx {

const char* engineVersion()
{
    return "calyx 3.3rc0";
}

unsigned int nextPowerOfTwo(unsigned int x)
{
    x = x - 1;
    x |= x >> 1;
    x |= x >> 2;
    x |= x >> 4;
    x |= x >> 8;
    x |= x >> 16;
    return x + 1;
}

} // namespace calyx
