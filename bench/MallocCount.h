#pragma once

// The C and C++ heap allocations the benchmark binary has made so far: the
// binary's own malloc counts every call (operator new ends there too), from
// any thread. Figures read it around the work they measure.

namespace calyx::bench {
long mallocCount();
} // namespace calyx::bench
