// A private heap: blocks from calloc/realloc, all tracked so that destroying
// the heap frees every block still in it. Usable from every thread.
#pragma once
#include <cstddef>

struct pl_heap;

pl_heap* pl_heap_create();
void pl_heap_destroy(pl_heap* h);
void* pl_heap_alloc(pl_heap* h, size_t n);  // zero-filled, NULL on failure
// Moves or resizes; bytes past the old size are not cleared. NULL on
// failure, the old block then stays valid.
void* pl_heap_realloc(pl_heap* h, void* p, size_t n);
bool pl_heap_free(pl_heap* h, void* p);
// The number of blocks in the heap, so a check can tell that a component
// gave back every block it took.
size_t pl_heap_blocks(pl_heap* h);
