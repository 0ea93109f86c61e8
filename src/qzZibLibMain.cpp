#include "qzZibLibMain.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pl_net.h"
#include "pl_thread.h"
#include "qzZibApiLock.h"
#include "qzZibAsyncTask.h"
#include "qzZibChannelTable.h"
#include "qzZibLibHeap.h"
#include "qzZibLibLog.h"
#include "qzZibSyncChannel.h"
#include "qzZibSyncTask.h"

static void* qzZibModuleHandle;
static std::atomic<bool> qzZibShutDownBegun;
// Set in the child of every fork after the start-up, by the child handler
// that the start-up registers (the loader drops it with the library), so
// the check costs no system call on the paths that every message takes.
static std::atomic<bool> qzZibInForkedChild;
// The process that started the library up (0 before that): a child whose
// application fork handler runs before the library's is told by it.
static std::atomic<pid_t> qzZibStartedPid;

// Threads inside a waiting export. Entering counts first and then looks at
// the shut-down flag, the shut-down sets the flag and then reads the count
// (both sequentially consistent), so one of the two always sees the other.
static std::atomic<uint32_t> qzZibWaitersInside;

qzZibWaitingExport::qzZibWaitingExport() {
  qzZibWaitersInside.fetch_add(1);
  admitted_ = !qzZibShutDownBegun.load();
}

qzZibWaitingExport::~qzZibWaitingExport() { qzZibWaitersInside.fetch_sub(1); }

// True once every thread has left the waiting exports, false when the bound
// passed first.
static bool qzZibWaitersLeft(uint32_t bound_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
  while (qzZibWaitersInside.load() != 0) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

static void qzZibMarkForkedChild() { qzZibInForkedChild.store(true, std::memory_order_relaxed); }

bool qzZibShuttingDown() { return qzZibShutDownBegun.load(); }

bool qzZibForkedChild() { return qzZibInForkedChild.load(std::memory_order_relaxed); }

bool qzZibForkedChildByPid() {
  if (qzZibForkedChild()) return true;
  const pid_t started = qzZibStartedPid.load(std::memory_order_relaxed);
  if (started == 0 || getpid() == started) return false;
  qzZibMarkForkedChild();
  return true;
}

bool qzZibThreadEndsInChild() { return qzZibForkedChild() && pl_thread_is_own(); }

void qzZibSetModuleHandle(void* module) { qzZibModuleHandle = module; }

void* qzZibGetModuleHandle() { return qzZibModuleHandle; }

// No step's failure makes start-up fail; each later user copes with a missing
// resource the way its own failure handling says.
void qzZibStartUp(void* module) {
  static bool fork_handler_registered;
  qzZibStartedPid = getpid();
  qzZibInForkedChild = false;
  qzZibShutDownBegun = false;
  if (!fork_handler_registered) fork_handler_registered = pthread_atfork(nullptr, nullptr, qzZibMarkForkedChild) == 0;
  pl_net_startup(0x0002);
  qzZibHeapCreate();
  qzZibChannelTableInit();
  qzZibAsyncTaskStart();
  qzZIBInitApiLock();
  qzZibLogInit();
  qzZibSetModuleHandle(module);
}

void qzZibShutDown() {
  // A send task that did not end in time may still be inside a receive,
  // using nodes from the heap and the table lock, and so may a thread that
  // has not left a waiting export within its bound: both then stay. The
  // receive task, the reply threads and a send task inside an application
  // callback are always waited for (except the thread that runs this).
  qzZibShutDownBegun = true;
  // A forked child has no task to wait for, and a close here would shut the
  // parent's connections down and wait for locks that a parent thread may
  // have held as the process forked. Everything stays as the fork left it:
  // the child's copies of the descriptors go with the child.
  if (qzZibForkedChildByPid()) return;
  qzZibSyslogShutDownBegins();
  qzZibStsWakeReceivers();
  qzZibCmdWakeReceivers();
  const bool send_tasks_ended = qzZibCloseAllCmdChannels() == 0;
  qzZibAsyncTaskStop();
  qzZibSyslogRelease();
  if (qzZibWaitersLeft(QZ_ZIB_WAITERS_LEAVE_MS) && send_tasks_ended) {
    qzZibChannelTableClose();
    qzZibHeapDestroy();
  }
  pl_net_cleanup();
}
