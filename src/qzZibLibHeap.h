// The library's private heap: bookkeeping nodes, buffers, filter nodes,
// plug-in lists and host names. Destroying it frees everything still in it.
#pragma once
#include <cstdint>

void qzZibHeapCreate();
void qzZibHeapDestroy();
void* qzZibHeapAlloc(uint32_t n);  // zero-filled; NULL when the heap cannot grow
int qzZibHeapFree(void* p);        // nonzero on success
void* qzZibHeapReAlloc(void* p, uint32_t n);
uint32_t qzZibHeapBlocks();  // blocks in the heap now
