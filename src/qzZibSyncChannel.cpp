#include "qzZibSyncChannel.h"

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "pl_socket.h"
#include "pl_sys.h"
#include "pl_thread.h"
#include "qzZibEngineFamily.h"
#include "qzZibHttpHandShake.h"
#include "qzZibLibLog.h"
#include "qzZibLibMain.h"
#include "qzZibLibResolver.h"
#include "qzZibSyncTask.h"

namespace {

constexpr uint32_t kResultBroken = 0x20000;
constexpr uint32_t kResultRefused = 0x100000;
constexpr uint32_t kRecordWithTimeout = 44;
constexpr uint32_t kRecordWithTrace = 52;

void fill_address(pl_sockaddr4* addr, const char* host, uint32_t port) {
  memset(addr, 0, sizeof *addr);
  if (host != nullptr) qzZibResolveAddress(host, addr, PL_AF_INET);
  addr->port = htons(static_cast<uint16_t>(port & 0xFFFF));
  addr->family = PL_AF_INET;
}

// Tells the send task to end. Senders and waiters are told first, so a
// waiter never takes the failed reply that the close itself causes; then
// the socket is shut down so a task blocked in a reply receive comes back at
// once, whatever the controller does.
void tell_send_task_to_end(qzZibChannel* ch) {
  qzZibCmdSync* sync = qzZibCmdSyncOf(ch);
  if (sync != nullptr) qzZibCmdSyncMarkClosed(sync);
  if (ch->cmd.send_task == nullptr) return;
  qzZibAtomicStore(&ch->cmd.run_flag, 0);
  if (ch->socket != PL_INVALID_SOCKET) pl_socket_shutdown(ch->socket);
  pl_event_set(ch->cmd.send_event);
}

// Per slot: the send task while it is inside an application callback
// (see qzZibAppCallbackBegins), else NULL.
std::atomic<const pl_thread*> g_task_in_callback[QZ_ZIB_CHANNEL_SLOTS];

// NULL for a channel record outside the table (a copy).
std::atomic<const pl_thread*>* task_in_callback(const qzZibChannel* ch) {
  const qzZibChannel* slot = qzZibTableSlot(ch);
  return slot != nullptr ? &g_task_in_callback[slot - qzZibChannelTable] : nullptr;
}

// True while the channel's send task is inside an application callback,
// unless the caller is that task (a callback that leaves the process).
bool in_app_callback(const qzZibChannel* ch) {
  const std::atomic<const pl_thread*>* at = task_in_callback(ch);
  const pl_thread* task = at != nullptr ? at->load() : nullptr;
  return task != nullptr && !pl_thread_is_current(task);
}

// Ends the send task; false when it did not end within the bound. A task
// inside an application callback is waited for until the callback returns
// (its socket is shut down, so nothing else can hold it), then the bound
// starts again: the callback returns into the library's code.
bool stop_send_task(qzZibChannel* ch, uint32_t bound_ms) {
  tell_send_task_to_end(ch);
  pl_thread* task = ch->cmd.send_task;
  if (task == nullptr) return true;
  for (;;) {
    if (pl_thread_wait(task, bound_ms) == PL_WAIT_OK) return true;
    if (!in_app_callback(ch)) return false;
    while (in_app_callback(ch)) {
      if (pl_thread_wait(task, 10) == PL_WAIT_OK) return true;
    }
  }
}

enum class Closed { Yes, NoChannel, TaskStillRuns };

// The close proper, by the holder of the slot's claim.
Closed close_claimed(qzZibChannel* ch, int* socket_error, uint32_t bound_ms) {
  if (ch->cmd.send_task != nullptr && pl_thread_id() == ch->cmd.send_task_id) {
    // Closed from the send task itself (its trace callback): it cannot wait
    // for its own end. It finishes the command in hand against the shut
    // socket, and releases the channel as it leaves. The plug-ins go now,
    // inside the application's callback: that command's reply goes nowhere
    // and needs no conversion, and a release of a module at the task's end
    // could meet an unload that holds the loader's lock, and return into
    // unmapped code once the unload is done.
    qzZibReleasePlugins(ch);
    qzZibCmdSyncOf(ch)->release_at_exit = true;
    tell_send_task_to_end(ch);
    return Closed::Yes;
  }
  // A task that outlived the bound may still use everything the channel
  // holds, so nothing is released under it, and the claim stays.
  if (!stop_send_task(ch, bound_ms)) return Closed::TaskStillRuns;
  qzZibSyncChannelRelease(ch, socket_error);
  return Closed::Yes;
}

Closed close_within(qzZibChannel* ch, int* socket_error, uint32_t bound_ms) {
  qzZibLogPrint("QELM close reqest (qzZIBcloseSync) socket = %p\n", static_cast<void*>(ch));
  if (ch == nullptr) return Closed::NoChannel;
  // One close does the work; any other close of the handle meanwhile (or a
  // close of a channel still being opened) finds the slot claimed and
  // answers as for a handle that is no channel.
  if (!qzZibSlotClaim(ch, QZ_ZIB_KIND_COMMAND)) return Closed::NoChannel;
  return close_claimed(ch, socket_error, bound_ms);
}

// True once the slot is free or nobody works on it any more, false when
// the bound passed first.
bool wait_unclaimed(const qzZibChannel* ch, uint32_t bound_ms) {
  uint32_t start = pl_tick_ms();
  while (qzZibSlotClaimed(ch) && qzZibKindOf(ch) != QZ_ZIB_KIND_FREE) {
    // The close that works on the slot waits for a send task that is
    // inside an application callback, and so does this wait.
    if (in_app_callback(ch)) start = pl_tick_ms();
    if (pl_tick_ms() - start >= bound_ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

qzZibChannel* open_plain(const qzZibOpenParam* param) {
  pl_sockaddr4 addr;
  fill_address(&addr, param->host, param->port);
  if (addr.addr == 0 || addr.addr == 0xFFFFFFFFu) addr.addr = htonl(param->address);
  qzZibChannel* ch = qzZIBcreateSocket(&addr, QZ_ZIB_KIND_COMMAND, nullptr);
  if (ch == nullptr) return nullptr;
  qzZibOpenParamEx ex{};
  ex.size = kRecordWithTimeout;
  ex.host = param->host;
  ex.port = param->port;
  ex.callback = param->callback;
  ex.callback_mode = param->callback != nullptr ? 1 : 0;
  ex.flags = 0;
  ex.recv_timeout = 0xFFFFFFFFu;
  ex.info.size = sizeof(qzZibResultInfo);
  if (qzZibSyncChannelInitEx(ch, &ex) > 0) {
    qzZibSlotUnclaim(ch);
    return ch;
  }
  qzZibSyncChannelDiscard(ch);
  return nullptr;
}

// The engine query, the address and the connect of an Ex open.
qzZibChannel* connect_ex(const qzZibOpenParamEx* param, int* socket_error) {
  qzZibEngineFamilyRefresh();
  pl_sockaddr4 addr;
  fill_address(&addr, param->host, param->port);
  return qzZIBcreateSocket(&addr, QZ_ZIB_KIND_COMMAND, socket_error);
}

}  // namespace

int qzZibSyncChannelInitEx(qzZibChannel* ch, qzZibOpenParamEx* param) {
  ch->setup_marker = 4;
  qzZibCmdSync* sync = qzZibCmdSyncCreate();
  if (sync == nullptr) return -1;
  qzZibCmdSyncAttach(ch, sync);
  ch->callback = reinterpret_cast<void*>(param->callback);
  ch->callback_mode = param->callback_mode & 0xFFFF;
  ch->flags = param->flags;
  if (param->size == kRecordWithTrace) {
    ch->trace = param->trace_callback;
    ch->trace_user_data = param->trace_data;
  }
  qzZibAtomicStore(&ch->cmd.run_flag, 1);
  ch->cmd.send_task = pl_thread_start(qzZibSyncTaskMain, ch, &ch->cmd.send_task_id);
  if (ch->cmd.send_task == nullptr) return -1;
  ch->recv_timeout = 0xFFFFFFFFu;
  int r = qzZibSyncHandShake(ch);
  if (param->size >= kRecordWithTimeout) {
    param->info.socket_error = static_cast<uint32_t>(pl_socket_error());
    ch->recv_timeout = param->recv_timeout;
    if (param->recv_timeout != 0xFFFFFFFFu) pl_socket_set_recv_timeout(ch->socket, param->recv_timeout);
  }
  ch->started = r > 0 ? 1 : 0;
  return r;
}

void qzZibSyncChannelRelease(qzZibChannel* ch, int* socket_error) {
  qzZibCmdSync* sync = qzZibCmdSyncOf(ch);
  qzZibChannel copy;
  qzZibCmdSlotDetach(ch, &copy);
  qzZibCmdFreeQueues(&copy);
  pl_thread_close(copy.cmd.send_task);
  qzZibCmdSyncRelease(sync);
  qzZibCloseSocket(&copy, socket_error);
}

void qzZibSyncChannelDiscard(qzZibChannel* ch) {
  if (ch == nullptr) return;
  stop_send_task(ch, PL_INFINITE);
  qzZibSyncChannelRelease(ch, nullptr);
}

uint32_t qzZIBcloseSync(qzZibChannel* ch, int* socket_error) {
  return close_within(ch, socket_error, PL_INFINITE) == Closed::Yes ? 0 : 1;
}

// A forked child opens no channel. Each open refuses there before any
// network step (the engine query, a name's lookup, the connect), also in an
// application's fork handler that runs before the library's.
qzZibChannel* qzZIBopenCmd(const qzZibOpenParam* param) {
  if (param == nullptr || qzZibForkedChildByPid()) return nullptr;
  qzZibEngineFamilyRefresh();
  return open_plain(param);
}

qzZibChannel* qzZIBopenCmdML(const qzZibOpenParam* param) {
  if (param == nullptr || qzZibForkedChildByPid()) return nullptr;
  return open_plain(param);
}

qzZibChannel* qzZIBopenCmdEx(qzZibOpenParamEx* param) {
  if (param == nullptr) return nullptr;
  uint32_t mode = param->callback_mode & 0xFFFF;  // a 16-bit value in its 32-bit slot
  if (mode >= 1 && mode <= 7 && param->callback == nullptr) return nullptr;
  // No slot means no connect was made: the socket error stays 0. A forked
  // child fails as an open that found no slot.
  int err = 0;
  qzZibChannel* ch = qzZibForkedChildByPid() ? nullptr : connect_ex(param, &err);
  bool has_info = param->size >= kRecordWithTimeout;
  if (ch == nullptr) {
    qzZibLogPrint("ERROR in qzZIBopenCmdEx: qzZIBcreateSocket failed\n");
    if (has_info) {
      param->info.socket_error = static_cast<uint32_t>(err);
      param->info.result |= kResultBroken;
    }
    return nullptr;
  }
  int r = qzZibSyncChannelInitEx(ch, param);
  if (r > 0) {
    qzZibSlotUnclaim(ch);
    return ch;
  }
  if (r < 0)
    qzZibLogPrint("ERROR in qzZIBopenCmdEx: qzZibSyncChannelInitEx communication error\n");
  else
    qzZibLogPrint("ERROR in qzZIBopenCmdEx: qzZibSyncChannelInitEx returned 0\n");
  qzZibSyncChannelDiscard(ch);
  if (has_info) param->info.result |= r < 0 ? kResultBroken : kResultRefused;
  return nullptr;
}

// The send task's fields stay as they are while the task runs: a close
// releases the channel only once its task has ended.
void qzZibAppCallbackBegins(const qzZibChannel* channel) {
  std::atomic<const pl_thread*>* at = task_in_callback(channel);
  if (at != nullptr && qzZibKindOf(channel) == QZ_ZIB_KIND_COMMAND && pl_thread_is_current(channel->cmd.send_task))
    at->store(channel->cmd.send_task);
}

void qzZibAppCallbackEnds(const qzZibChannel* channel) {
  std::atomic<const pl_thread*>* at = task_in_callback(channel);
  if (at != nullptr && pl_thread_is_current(at->load())) at->store(nullptr);
}

int qzZibCloseAllCmdChannels() { return static_cast<int>(qzZibCloseAllCmd()); }

uint32_t qzZibCloseAllCmd() {
  // No lock is held across the closes: each takes its slot by its claim, so
  // an application close that runs meanwhile either does the work (and is
  // waited for, bounded) or finds the slot claimed and leaves it.
  uint32_t still_running = 0;
  for (qzZibChannel& ch : qzZibChannelTable) {
    if (qzZibKindOf(&ch) != QZ_ZIB_KIND_COMMAND) continue;
    switch (close_within(&ch, nullptr, QZ_ZIB_SEND_TASK_STOP_WAIT_MS)) {
      case Closed::Yes:
        break;
      case Closed::NoChannel:
        if (!wait_unclaimed(&ch, QZ_ZIB_SEND_TASK_STOP_WAIT_MS)) still_running++;
        break;
      case Closed::TaskStillRuns:
        still_running++;
        break;
    }
  }
  // A reply callback that is running returns into the library's code.
  qzZibReplyThreadsJoin();
  return still_running;
}
