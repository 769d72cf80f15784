/*
 * Function-local statics seed one engine from one device draw, on first call.
 */
#include "engine/base/Random.h"

namespace calyx {

std::mt19937& randomEngine()
{
    static std::random_device device("/dev/urandom");
    static std::mt19937 engine(device());
    return engine;
}

} // namespace calyx
