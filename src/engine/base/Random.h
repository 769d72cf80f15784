#pragma once

#include <random>

namespace calyx {

// The one random engine shared by the engine (particle systems, shader-program
// uniforms): a standard 32-bit Mersenne Twister created on first use and seeded
// once from /dev/urandom. Creation is thread-safe; drawing numbers is not, so
// draw from the main thread.
std::mt19937& randomEngine();

} // namespace calyx
