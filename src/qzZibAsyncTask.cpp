// The receive task of all status channels: one thread that waits on its wake
// event and the network events of every started status channel, reads one
// chunk of the status stream when a channel's event fires, converts it and
// delivers it to the channel's callback or queue.
#include "qzZibAsyncTask.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "pl_event.h"
#include "pl_sockevent.h"
#include "pl_sys.h"
#include "pl_thread.h"
#include "qzZibChannelTable.h"
#include "qzZibDriverMsgMem.h"
#include "qzZibLibHeap.h"
#include "qzZibLibLog.h"
#include "qzZibLibMain.h"
#include "qzZibLibPlugin.h"
#include "qzZibUmbirical.h"
#include "uiu_plugin.h"

static constexpr const char* kSourceName = "src\\qzZibAsyncTask";

static pl_wake_event qzZibAsyncEvent = {-1};
static pl_thread* qzZibAsyncThread;
static std::atomic<uint32_t> qzZibStsRunFlag;
// Set by the terminate and kept until the next load: a wake that puts the run
// flag back to 1 before the task has seen the 0 must not keep the task alive.
static std::atomic<bool> qzZibStsTerminated;
// Set at unload: the reads that it broke deliver nothing.
static std::atomic<bool> qzZibStsUnloading;

static void sleep_ms(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// ---- the task ----------------------------------------------------------------

static void task_thread(void* wake) { qzZibAsyncTaskMain(wake); }

void qzZibAsyncTaskStart() {
  pl_wake_event_init(&qzZibAsyncEvent);
  qzZibStsTerminated = false;
  qzZibStsUnloading = false;
  qzZibStsRunFlag = 1;
  // Linux gives an unprivileged process no way to raise one thread above
  // the others, so the task runs at the normal priority.
  qzZibAsyncThread = pl_thread_start(task_thread, &qzZibAsyncEvent, nullptr);
}

QZ_ZIB_API void qzZIBasyncTaskTerminate() {
  // A forked child has no receive task; the wake event it shares with the
  // parent would wake the parent's.
  if (qzZibForkedChildByPid()) return;
  qzZibStsTerminated = true;
  qzZibStsRunFlag = 0;
  pl_wake_event_set(&qzZibAsyncEvent);
}

// The receiving side of every status socket is shut: a read in progress on
// the task returns at once, and the controller sees nothing (the channels
// cannot be used once the library is gone). Under the table lock, where a
// close takes its channel out of the table, so no socket is shut that a
// close is releasing.
static void shut_status_reads() {
  qzZibTableLock();
  for (qzZibChannel& ch : qzZibChannelTable) {
    if (qzZibKindOf(&ch) == QZ_ZIB_KIND_STATUS) pl_socket_shutdown_read(ch.socket);
  }
  qzZibTableUnlock();
}

void qzZibAsyncTaskStop() {
  qzZibStsUnloading = true;
  qzZIBasyncTaskTerminate();
  shut_status_reads();
  // Without a bound: a status callback that is running must return before
  // the code it returns into, and everything the task uses, is released.
  // A stop on the task itself (a callback that leaves the process) cannot
  // wait for its own end; that thread never comes back into the task.
  if (qzZibAsyncThread) {
    if (!pl_thread_is_current(qzZibAsyncThread)) pl_thread_wait(qzZibAsyncThread, PL_INFINITE);
    pl_thread_close(qzZibAsyncThread);
    qzZibAsyncThread = nullptr;
  }
  pl_wake_event_close(&qzZibAsyncEvent);
}

void qzZibAsyncTaskWake() {
  qzZibStsRunFlag = 1;
  pl_wake_event_set(&qzZibAsyncEvent);
  sleep_ms(10);
}

uint32_t qzZibAsyncTaskMain(void* wake) {
  auto* ev = static_cast<pl_wake_event*>(wake);
  pl_sock_event* list[QZ_ZIB_CHANNEL_SLOTS];
  while (qzZibStsRunFlag == 1 && !qzZibStsTerminated) {
    const uint32_t n = qzZibListStsEvents(list);
    const uint32_t k = pl_sock_event_wait(ev, list, n, PL_INFINITE);
    // 0 is a wake, anything else beyond the list a failed wait: both only
    // rebuild the list.
    if (k < 1 || k > n) continue;
    qzZibStsReceiveEvent(list[k - 1]);
    if (qzZibThreadEndsInChild()) return 0;
    if (const uint32_t ms = qzZibStsWaitTime()) sleep_ms(ms);
  }
  return 0;
}

uint32_t qzZibStsWaitTime() {
  const char* v = pl_getenv("ZIB_STSWAIT");
  if (v == nullptr || *v == '\0') return QZ_ZIB_STSWAIT_DEFAULT_MS;
  uint32_t ms = 0;
  for (; *v >= '0' && *v <= '9'; ++v) {
    const uint32_t d = static_cast<uint32_t>(*v - '0');
    if (ms > (0xFFFFFFFFu - d) / 10) return 0xFFFFFFFFu;
    ms = ms * 10 + d;
  }
  return ms;
}

// ---- one network event ---------------------------------------------------------

// A node for the channel with the channel's result info and the given flags;
// the channel's result word goes back to 0. NULL (logged) without memory.
static qzZibStsNode* new_node(qzZibChannel* ch, void* message, uint32_t length, uint32_t sequence,
                              uint32_t result, unsigned line) {
  auto* node = static_cast<qzZibStsNode*>(qzZibHeapAlloc(sizeof(qzZibStsNode)));
  if (node == nullptr) {
    qzZibLogPrint("Memory Allocation failed.%s:%u\n", kSourceName, line);
    return nullptr;
  }
  node->message = message;
  node->length = length;
  node->sequence = sequence;
  node->info = ch->info;
  node->info.size = sizeof(qzZibResultInfo);
  node->info.result = result;
  ch->info.result = 0;
  return node;
}

// No message: the connection closed or broke, or the read failed. The last
// sequence stays, so the next message is judged against the last good one.
static void deliver_error_notice(qzZibChannel* ch) {
  qzZibStsNode* node = new_node(ch, nullptr, 0, ch->last_sequence, QZ_ZIB_FLAG_CONNECTION_BROKEN, __LINE__);
  if (node) qzZibStsDeliver(ch, node);
}

// Reads one chunk of the stream and delivers what it held.
static void receive_data(qzZibChannel* ch, pl_sock_event* ev) {
  // Only paused: the socket stays non-blocking and its reads wait for data
  // as blocking ones would, so a read costs no switch of the socket's mode.
  pl_sock_event_pause(ev);
  qzZibInPlace status;
  uint32_t sequence = 0;  // a frame without sequence block
  int socket_error = 0;
  const uint32_t setups = qzZibStsSetups(ch);
  if (ch->io_mutex) pl_mutex_wait(ch->io_mutex, PL_INFINITE);
  const int32_t got = qzZibUmbiricalRecvStatusInPlace(ch, &status, &socket_error, &sequence);
  // Back from a trace callback in a forked child.
  if (qzZibThreadEndsInChild()) return;
  // The channel's trace callback, called inside the read, may have closed
  // it; its close released the I/O mutex with the rest, and nothing of the
  // slot is this channel's any more.
  if (qzZibKindOf(ch) != QZ_ZIB_KIND_STATUS || qzZibStsSetups(ch) != setups) {
    qzZibInPlaceFree(&status);
    return;
  }
  if (ch->io_mutex) pl_mutex_release(ch->io_mutex);
  if (got == 0) {
    // The selection stays cleared: the channel is silent until it is closed.
    pl_sock_event_clear(ev);
    qzZibLogPrint("[ZIB] async message recv error .\n%s:%d\n", kSourceName, __LINE__);
    deliver_error_notice(ch);
    return;
  }
  // The plug-in reads the payload where it was received; only a payload
  // handed on as it came is copied into message memory.
  void* message = nullptr;
  uint32_t length = status.length;
  if (status.payload && !(ch->flags & QZ_ZIB_CH_NO_EXTERNAL)) {
    uint32_t converted_length = 0;
    if (qzZibConvertStatus(ch->plugin[1], status.payload, status.length, &message, &converted_length) == UIU_OK)
      length = converted_length;
    else
      message = nullptr;
  }
  if (message == nullptr && status.payload) message = qzZibUmbiricalStatusMessage(&status);
  if (message == nullptr) length = 0;
  qzZibInPlaceFree(&status);
  uint32_t result = ch->last_sequence + 1 == sequence ? 0 : QZ_ZIB_FLAG_SEQUENCE_GAP;
  if (message == nullptr) result |= QZ_ZIB_FLAG_CONNECTION_BROKEN;
  qzZibStsNode* node = new_node(ch, message, length, sequence, result, __LINE__);
  if (node == nullptr) qzZibMsgFree(message);
  // Re-armed and the sequence noted before the delivery, since a callback
  // may close the channel and leave nothing of it to touch afterwards. The
  // socket is still non-blocking: selecting again switches no mode.
  pl_sock_event_select(ev, ch->socket, PL_FD_READ);
  ch->last_sequence = sequence;
  if (node) qzZibStsDeliver(ch, node);
}

void qzZibStsReceiveEvent(pl_sock_event* ev) {
  qzZibTableLock();
  qzZibChannel* ch = qzZibFindStsChannel(ev);
  qzZibTableUnlock();
  if (ch == nullptr) return;
  qzZibStsHandlingBegin(ch);
  // A close may have taken the channel out of the table since it was found.
  if (qzZibKindOf(ch) == QZ_ZIB_KIND_STATUS && ch->sts.network_event == ev) {
    uint32_t occurred = 0;
    if (pl_sock_event_enum(ev, &occurred) != 0) {
      deliver_error_notice(ch);
    } else if (occurred & PL_FD_READ) {
      receive_data(ch, ev);
    } else if (occurred & PL_FD_CLOSE) {
      deliver_error_notice(ch);
    }
  }
  // Back from a callback in a forked child: the handling stays as it is.
  if (qzZibThreadEndsInChild()) return;
  qzZibStsHandlingEnd(ch);
}

// ---- delivery ---------------------------------------------------------------------

struct qzZibStsJob {
  qzZibStsNode* node;
  qzZibChannel* channel;
  void* callback;
  uint32_t mode;
};

static void free_node(qzZibStsNode* node) {
  qzZibMsgFree(node->message);
  qzZibHeapFree(node);
}

void qzZibStsDeliver(qzZibChannel* ch, qzZibStsNode* node) {
  // The read was broken on purpose: what it gave is no news of the stream.
  // From the start of the unload nothing is converted any more either.
  if (qzZibStsClosing(ch) || qzZibStsUnloading || qzZibShuttingDown()) {
    free_node(node);
    return;
  }
  if (ch->callback_mode != 0) {
    qzZibStsCallbackJob(ch, node);
    return;
  }
  pl_mutex_wait(ch->sts.queue_mutex, PL_INFINITE);
  qzZibStsQueueAppend(ch, node);
  pl_mutex_release(ch->sts.queue_mutex);
  pl_event_set(ch->sts.message_event);
}

void qzZibStsQueueAppend(qzZibChannel* ch, qzZibStsNode* node) {
  node->next = nullptr;
  if (ch->queue_tail)
    static_cast<qzZibStsNode*>(ch->queue_tail)->next = node;
  else
    ch->queue_head = node;
  ch->queue_tail = node;
}

void qzZibStsCallbackJob(qzZibChannel* ch, qzZibStsNode* node) {
  auto* job = static_cast<qzZibStsJob*>(qzZibHeapAlloc(sizeof(qzZibStsJob)));
  if (job == nullptr) {
    qzZibLogPrint("Memory Allocation failed.%s:%u\n", kSourceName, __LINE__);
    free_node(node);
    return;
  }
  job->node = node;
  job->channel = ch;
  job->callback = ch->callback;
  job->mode = ch->callback_mode;
  qzZibStsJobRun(job);
}

void qzZibStsJobRun(qzZibStsJob* job) {
  qzZibStsDispatch(job);
  // The callback forked and this is the child: the heap's lock may be a
  // parent thread's, so the job stays.
  if (qzZibThreadEndsInChild()) return;
  qzZibHeapFree(job->node);
  qzZibHeapFree(job);
}

// The callback owns the message from the call on; a mode that names no form
// (or a missing callback) leaves nobody to take it, so it is freed.
void qzZibStsDispatch(qzZibStsJob* job) {
  void* message = job->node->message;
  if (job->callback == nullptr) {
    qzZibMsgFree(message);
    return;
  }
  switch (job->mode) {
    case 1:
    case 2:
    case 5:
      reinterpret_cast<qzZibCallbackMsg>(job->callback)(message);
      break;
    case 3:
    case 6:
      reinterpret_cast<qzZibCallbackMsgChannel>(job->callback)(message, job->channel);
      break;
    case 4:
    case 7:
      reinterpret_cast<qzZibCallbackMsgInfo>(job->callback)(message, &job->node->info);
      break;
    default:
      qzZibMsgFree(message);
      break;
  }
}
