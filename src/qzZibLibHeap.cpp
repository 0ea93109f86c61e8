#include "qzZibLibHeap.h"

#include "pl_heap.h"

static pl_heap* qzZibHeap;

void qzZibHeapCreate() { qzZibHeap = pl_heap_create(); }

void qzZibHeapDestroy() {
  pl_heap_destroy(qzZibHeap);
  qzZibHeap = nullptr;
}

void* qzZibHeapAlloc(uint32_t n) { return pl_heap_alloc(qzZibHeap, n); }

int qzZibHeapFree(void* p) { return pl_heap_free(qzZibHeap, p) ? 1 : 0; }

void* qzZibHeapReAlloc(void* p, uint32_t n) { return pl_heap_realloc(qzZibHeap, p, n); }

uint32_t qzZibHeapBlocks() { return static_cast<uint32_t>(pl_heap_blocks(qzZibHeap)); }
