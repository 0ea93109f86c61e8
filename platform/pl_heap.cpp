#include "pl_heap.h"

#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "pl_fault.h"

namespace {
// Every block carries its links in front of the user bytes; the size keeps
// the user bytes 8-byte aligned on the 32-bit target.
struct alignas(8) block {
  block* prev;
  block* next;
};
}  // namespace

struct pl_heap {
  pthread_mutex_t lock;
  block head;  // circular list sentinel
};

static block* block_of(void* p) { return static_cast<block*>(p) - 1; }

static void link_block(pl_heap* h, block* b) {
  b->next = h->head.next;
  b->prev = &h->head;
  h->head.next->prev = b;
  h->head.next = b;
}

static void unlink_block(block* b) {
  b->prev->next = b->next;
  b->next->prev = b->prev;
}

pl_heap* pl_heap_create() {
  auto* h = static_cast<pl_heap*>(calloc(1, sizeof(pl_heap)));
  if (!h) return nullptr;
  pthread_mutex_init(&h->lock, nullptr);
  h->head.prev = h->head.next = &h->head;
  return h;
}

void pl_heap_destroy(pl_heap* h) {
  if (!h) return;
  block* b = h->head.next;
  while (b != &h->head) {
    block* next = b->next;
    free(b);
    b = next;
  }
  pthread_mutex_destroy(&h->lock);
  free(h);
}

void* pl_heap_alloc(pl_heap* h, size_t n) {
  if (pl_fault_hit(PL_CALL_HEAP)) return nullptr;
  if (!h || n > SIZE_MAX - sizeof(block)) return nullptr;
  auto* b = static_cast<block*>(calloc(1, sizeof(block) + n));
  if (!b) return nullptr;
  pthread_mutex_lock(&h->lock);
  link_block(h, b);
  pthread_mutex_unlock(&h->lock);
  return b + 1;
}

void* pl_heap_realloc(pl_heap* h, void* p, size_t n) {
  if (!h) return nullptr;
  if (!p) return pl_heap_alloc(h, n);
  if (n > SIZE_MAX - sizeof(block)) return nullptr;
  pthread_mutex_lock(&h->lock);
  block* old = block_of(p);
  unlink_block(old);
  auto* b = static_cast<block*>(realloc(old, sizeof(block) + n));
  link_block(h, b ? b : old);
  pthread_mutex_unlock(&h->lock);
  return b ? b + 1 : nullptr;
}

bool pl_heap_free(pl_heap* h, void* p) {
  if (!h || !p) return false;
  pthread_mutex_lock(&h->lock);
  block* b = block_of(p);
  unlink_block(b);
  pthread_mutex_unlock(&h->lock);
  free(b);
  return true;
}

size_t pl_heap_blocks(pl_heap* h) {
  if (!h) return 0;
  size_t n = 0;
  pthread_mutex_lock(&h->lock);
  for (const block* b = h->head.next; b != &h->head; b = b->next) ++n;
  pthread_mutex_unlock(&h->lock);
  return n;
}
