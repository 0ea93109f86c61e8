/*
 * Maps and unmaps private anonymous memory through mmap, turning a zero length, a fault hit or
 * MAP_FAILED into the same null result.
 */
#include "pl_map.h"

#include <sys/mman.h>
#include <unistd.h>

#include "pl_fault.h"

uint32_t pl_page_size() { return static_cast<uint32_t>(sysconf(_SC_PAGESIZE)); }

void* pl_map_anon(size_t n) {
  if (n == 0 || pl_fault_hit(PL_CALL_MMAP)) return nullptr;
  void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void pl_unmap(void* base, size_t n) {
  if (base) munmap(base, n);
}
