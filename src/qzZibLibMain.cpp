#include "qzZibLibMain.h"

#include "pl_net.h"
#include "qzZibApiLock.h"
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
  qzZIBInitApiLock();
  qzZibLogInit();
  qzZibSetModuleHandle(module);
}

void qzZibShutDown() {
  qzZibCloseAllCmdChannels();
  qzZibSyslogRelease();
  qzZibChannelTableClose();
  qzZibHeapDestroy();
  pl_net_cleanup();
}
