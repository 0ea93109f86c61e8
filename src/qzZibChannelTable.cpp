#include "qzZibChannelTable.h"

#include <cstring>

#include "qzZibLibHeap.h"

qzZibChannel qzZibChannelTable[QZ_ZIB_CHANNEL_SLOTS];

static pl_mutex qzZibChannelTableMutex;

void qzZibChannelTableInit() {
  pl_mutex_init(&qzZibChannelTableMutex, true);
  memset(qzZibChannelTable, 0, sizeof qzZibChannelTable);
  pl_mutex_release(&qzZibChannelTableMutex);
}

void qzZibChannelTableClose() { pl_mutex_destroy(&qzZibChannelTableMutex); }

void qzZibTableLock() { pl_mutex_wait(&qzZibChannelTableMutex, PL_INFINITE); }

void qzZibTableUnlock() { pl_mutex_release(&qzZibChannelTableMutex); }

qzZibChannel* qzZibChannelSlot(const void* handle) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(qzZibChannelTable);
  const uintptr_t h = reinterpret_cast<uintptr_t>(handle);
  if (h < base) return nullptr;
  const uintptr_t off = h - base;
  if (off >= sizeof qzZibChannelTable || off % sizeof(qzZibChannel) != 0) return nullptr;
  return &qzZibChannelTable[off / sizeof(qzZibChannel)];
}

qzZibChannel* qzZIBgetFirstEmpty() {
  qzZibTableLock();
  qzZibChannel* found = nullptr;
  for (qzZibChannel& ch : qzZibChannelTable) {
    if (ch.kind == QZ_ZIB_KIND_FREE) {
      memset(&ch, 0, sizeof ch);
      found = &ch;
      break;
    }
  }
  qzZibTableUnlock();
  return found;
}

pl_mutex* qzZibMutexCreate() {
  auto* mx = static_cast<pl_mutex*>(qzZibHeapAlloc(sizeof(pl_mutex)));
  if (mx == nullptr) return nullptr;
  if (!pl_mutex_init(mx, false)) {
    qzZibHeapFree(mx);
    return nullptr;
  }
  return mx;
}

void qzZibMutexClose(pl_mutex* mx) {
  if (mx == nullptr) return;
  pl_mutex_destroy(mx);
  qzZibHeapFree(mx);
}
