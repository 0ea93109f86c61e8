#include "qzZibLibMain.h"

#include <atomic>

#include "pl_net.h"
#include "qzZibApiLock.h"
#include "qzZibAsyncTask.h"
#include "qzZibChannelTable.h"
#include "qzZibLibHeap.h"
#include "qzZibLibLog.h"
#include "qzZibSyncChannel.h"

static void* qzZibModuleHandle;
static std::atomic<bool> qzZibShutDownBegun;

bool qzZibShuttingDown() { return qzZibShutDownBegun.load(); }

void qzZibSetModuleHandle(void* module) { qzZibModuleHandle = module; }

void* qzZibGetModuleHandle() { return qzZibModuleHandle; }

// No step's failure makes start-up fail; each later user copes with a missing
// resource the way its own failure handling says.
void qzZibStartUp(void* module) {
  pl_net_startup(0x0002);
  qzZibHeapCreate();
  qzZibChannelTableInit();
  qzZibAsyncTaskStart();
  qzZIBInitApiLock();
  qzZibLogInit();
  qzZibSetModuleHandle(module);
}

void qzZibShutDown() {
  // A send task that did not end in time may still be inside a receive or a
  // trace callback, using nodes from the heap and the table lock: both then
  // stay. The receive task and the reply threads are always waited for.
  qzZibShutDownBegun = true;
  qzZibSyslogShutDownBegins();
  const bool send_tasks_ended = qzZibCloseAllCmdChannels() == 0;
  qzZibAsyncTaskStop();
  qzZibSyslogRelease();
  if (send_tasks_ended) {
    qzZibChannelTableClose();
    qzZibHeapDestroy();
  }
  pl_net_cleanup();
}
