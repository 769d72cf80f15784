#pragma once

namespace calyx {

// The engine's version text, "calyx 3.3rc0".
const char* engineVersion();

// Smallest power of two not below x, for 1 <= x <= 2^31; 0 for 0 and for
// values above 2^31 (32-bit wrap-around).
unsigned int nextPowerOfTwo(unsigned int x);

} // namespace calyx
