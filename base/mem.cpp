// The library's zeroing allocator over the C heap.
#include "base/mem.h"

#include <cstdlib>

void* gobj_mem_alloc(std::size_t size) {
    return std::calloc(size == 0 ? 1 : size, 1);
}

void gobj_mem_free(void* block) {
    if (block != nullptr) {
        std::free(block);
    }
}
