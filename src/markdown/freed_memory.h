#pragma once

// Hands the pages of freed heap memory back to the system. The allocator
// keeps what a long document's many small allocations freed for reuse, and
// serves even large requests from it; without this, a process converting one
// long document after another would hold the largest one's memory for good.
// Only where the C library offers it; elsewhere nothing happens.

#include <cstdlib>

#if defined(__GLIBC__) && __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace md {

inline void releaseFreedMemory() {
#if defined(__GLIBC__) && __has_include(<malloc.h>)
    malloc_trim(0);
#endif
}

}  // namespace md
