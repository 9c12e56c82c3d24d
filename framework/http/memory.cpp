#include "framework/http/memory.hpp"

#include <malloc.h>

namespace framework::http {

void return_large_blocks_when_freed() noexcept {
    // Ordinary requests allocate nothing this large; setting it also keeps
    // glibc from moving the bound (and the trim threshold) afterwards.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

}  // namespace framework::http
