#include "qzZibLibMain.h"

#include "pl_net.h"
#include "qzZibApiLock.h"
#include "qzZibAsyncTask.h"
#include "qzZibChannelTable.h"
#include "qzZibLibHeap.h"
#include "qzZibLibLog.h"
#include "qzZibSyncChannel.h"

static void* qzZibModuleHandle;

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
  qzZibCloseAllCmdChannels();
  // A receive task that did not end in time may still be inside a callback
  // or a read under the table lock, using nodes from the heap: both stay.
  const bool task_ended = qzZibAsyncTaskStop();
  qzZibSyslogRelease();
  if (task_ended) {
    qzZibChannelTableClose();
    qzZibHeapDestroy();
  }
  pl_net_cleanup();
}
