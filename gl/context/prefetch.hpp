// Bringing what a walk over many objects reaches next into the cache.
#pragma once

#include <cstddef>

namespace vxl::gl {

// Asks for every cache line of the block; reads nothing itself.
inline void prefetch_lines(const void *p, size_t size)
{
    for (size_t offset = 0; offset < size; offset += 64)
        __builtin_prefetch(static_cast<const char *>(p) + offset);
}

} // namespace vxl::gl
