// Library start-up and shut-down: the order in which the process-wide
// resources come into being and go away, and the library's module handle.
#pragma once
#include <cstdint>

// Bound of the wait for each command channel's send task at shut-down: an
// unload must never hang on a task that is blocked in a receive.
constexpr uint32_t QZ_ZIB_SEND_TASK_STOP_WAIT_MS = 2000;

// Bound of the shut-down's wait for the threads inside a waiting export to
// leave it: past it the heap is left to the process's end.
constexpr uint32_t QZ_ZIB_WAITERS_LEAVE_MS = 1000;

void qzZibStartUp(void* module);
void qzZibShutDown();

// Held by a thread for as long as it is inside an export that waits (a
// status or reply receive, a sync send). The shut-down wakes those threads
// and releases the heap only once they have left. Not admitted once the
// shut-down has begun: the export then returns at once and touches nothing.
class qzZibWaitingExport {
 public:
  qzZibWaitingExport();
  ~qzZibWaitingExport();
  qzZibWaitingExport(const qzZibWaitingExport&) = delete;
  qzZibWaitingExport& operator=(const qzZibWaitingExport&) = delete;
  bool admitted() const { return admitted_; }

 private:
  bool admitted_;
};
// True from the first step of shut-down on. The unloading thread then holds
// the loader's lock, and any other thread that asks the loader for
// something (a plug-in's entry, the syslog function) waits until the unload
// is over, while the unload may wait for that thread.
bool qzZibShuttingDown();
// True in a child that fork made of the process that started the library
// up. The child has only the thread that forked: none of the library's
// tasks, and none of the threads that may have held one of its locks as it
// forked. The channels it inherited are the parent's connections.
bool qzZibForkedChild();
// The same, and true also before the library's fork handler has run in the
// child (an application's handler registered before the library was loaded
// runs first). It asks for the process id, a system call: for the opens,
// the closes, the shut-down, the log and the engine getters, never for the
// paths that every message takes.
bool qzZibForkedChildByPid();
// True on one of the library's own threads (a send task, the receive task,
// a reply thread) in a forked child. Such a thread is there only because an
// application callback forked on it and returned; it then ends at once,
// back through its callers, touching no socket, lock, queue or event that
// it shares with the parent.
bool qzZibThreadEndsInChild();

void qzZibSetModuleHandle(void* module);
void* qzZibGetModuleHandle();
