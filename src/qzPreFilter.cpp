#include "qzPreFilter.h"

// Every command passes.

uint16_t qzPreFilterSyncSend(qzZibChannel*, void*, uint32_t, void**, uint32_t, uint32_t*) { return 0; }

uint16_t qzPreFilterSyncSendEx(qzZibChannel*, void*, uint32_t, void**, uint32_t, uint32_t*, qzZibResultInfo*) {
  return 0;
}

uint16_t qzPreFilterSendCmd(qzZibChannel*, void*, uint32_t) { return 0; }

uint16_t qzPreFilterSendCmdEx(qzZibChannel*, void*, uint32_t, qzZibResultInfo*) { return 0; }
