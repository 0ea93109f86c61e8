#include "qzZibDriverMsgMem.h"

#include <cstring>

#include "pl_map.h"
#include "qzZibClientApi.h"

static uint32_t addr_word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

uint32_t qzZibPageSize() { return pl_page_size(); }

void* qzZibMsgAlloc(uint32_t n) {
  if (n > UINT32_MAX - sizeof(qzZibMsgMemHeader)) return nullptr;
  uint32_t total = n + sizeof(qzZibMsgMemHeader);
  uint32_t page = qzZibPageSize();
  uint64_t span = (static_cast<uint64_t>(total) + page - 1) / page * page;
  auto* view = static_cast<uint8_t*>(pl_map_anon(total));
  if (!view) return nullptr;
  uint8_t* header = view + (span - total);
  qzZibMsgMemHeader h = {addr_word(view), n, addr_word(header + sizeof h), addr_word(view)};
  memcpy(header, &h, sizeof h);  // the header is unaligned for odd sizes
  return header + sizeof h;
}

void qzZibMsgFree(void* p) {
  if (!p) return;
  qzZibMsgMemHeader h;
  memcpy(&h, static_cast<uint8_t*>(p) - sizeof h, sizeof h);
  pl_unmap(reinterpret_cast<void*>(static_cast<uintptr_t>(h.view_base)), h.user_size + sizeof h);
}

void* qzZIBallocQelmMsg(uint32_t size) { return qzZibMsgAlloc(size); }

void* qzZIBdeallocQelmMsg(void* message) {
  qzZibMsgFree(message);
  return nullptr;
}
