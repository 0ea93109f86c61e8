#include "qzZibApiLock.h"

#include "pl_mutex.h"
#include "pl_sys.h"
#include "qzZibLibLog.h"
#include "qzZibLibMain.h"

static pl_mutex qzZibApiMutex;
static uint32_t g_wait_ms = QZ_ZIB_API_LOCK_WAIT_MS;

int qzZIBInitApiLock() {
  pl_mutex_init(&qzZibApiMutex, false);
  return 1;
}

int qzZIBLockApi() {
  // In a forked child the holder may be a parent thread (one that waits for
  // a reply holds it throughout), which the child does not have.
  switch (pl_mutex_wait(&qzZibApiMutex, qzZibForkedChild() ? 0 : g_wait_ms)) {
    case PL_WAIT_ABANDONED:
      qzZibLogPrint("#qzZIBLockApi by (%x)# got API ownership(ABANDONED)\n", pl_thread_id());
      return 0;
    case PL_WAIT_TIMEOUT:
      qzZibLogPrint("#qzZIBLockApi by (%x)# mutex timeout\n", pl_thread_id());
      return 0;
    default:
      return 1;
  }
}

int qzZIBReleaseApi() {
  if (qzZibLogOn()) qzZibLogPrint("#qzZIBReleaseApi by (%x)# release API\n", pl_thread_id());
  return pl_mutex_release(&qzZibApiMutex) ? 1 : 0;
}

void qzZibApiLockSetWaitForTest(uint32_t ms) { g_wait_ms = ms; }
