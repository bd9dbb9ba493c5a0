// The library's allocator: a zeroing allocation and a null-tolerant free.
//
// Every module of the shared library takes its plain records from
// gobj_mem_alloc and returns them with gobj_mem_free. Both sit on the C heap,
// so a block from gobj_mem_alloc may be released with free() and a block from
// malloc() with gobj_mem_free.
#pragma once

#include <cstddef>

// Allocates `size` bytes, all set to zero.
//   size: number of bytes; 0 yields a valid, unique block of at least one byte.
// Returns the block, or nullptr when memory runs out.
void* gobj_mem_alloc(std::size_t size);

// Frees a block of gobj_mem_alloc (or of malloc/calloc/realloc).
//   block: the block, or nullptr (ignored).
void gobj_mem_free(void* block);
