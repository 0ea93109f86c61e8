#include "qzZibSyncChannel.h"

#include <arpa/inet.h>

#include <cstring>

#include "pl_socket.h"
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

// Ends the send task. Senders and waiters are told first, so a waiter never
// takes the failed reply that the close itself causes; then the socket is
// shut down so a task blocked in a reply receive comes back at once,
// whatever the controller does. False when the task did not end within the
// bound.
bool stop_send_task(qzZibChannel* ch, uint32_t bound_ms) {
  qzZibCmdSync* sync = qzZibCmdSyncOf(ch);
  if (sync != nullptr) qzZibCmdSyncMarkClosed(sync);
  if (ch->cmd.send_task == nullptr) return true;
  qzZibAtomicStore(&ch->cmd.run_flag, 0);
  if (ch->socket != PL_INVALID_SOCKET) pl_socket_shutdown(ch->socket);
  pl_event_set(ch->cmd.send_event);
  return pl_thread_wait(ch->cmd.send_task, bound_ms) == PL_WAIT_OK;
}

// The common end of a close and a discard, once the task has ended.
void release_channel(qzZibChannel* ch, int* socket_error) {
  qzZibCmdSync* sync = qzZibCmdSyncOf(ch);
  qzZibChannel copy;
  qzZibCmdSlotDetach(ch, &copy);
  qzZibCmdFreeQueues(&copy);
  pl_thread_close(copy.cmd.send_task);
  qzZibCmdSyncRelease(sync);
  qzZibCloseSocket(&copy, socket_error);
}

uint32_t close_within(qzZibChannel* ch, int* socket_error, uint32_t bound_ms) {
  qzZibLogPrint("QELM close reqest (qzZIBcloseSync) socket = %p\n", static_cast<void*>(ch));
  if (ch == nullptr) return 1;
  // A task that outlived the bound may still use everything the channel
  // holds, so nothing is released under it.
  if (!stop_send_task(ch, bound_ms)) return 1;
  release_channel(ch, socket_error);
  return 0;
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
  if (qzZibSyncChannelInitEx(ch, &ex) > 0) return ch;
  qzZibSyncChannelDiscard(ch);
  return nullptr;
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

void qzZibSyncChannelDiscard(qzZibChannel* ch) {
  if (ch == nullptr) return;
  stop_send_task(ch, PL_INFINITE);
  release_channel(ch, nullptr);
}

uint32_t qzZIBcloseSync(qzZibChannel* ch, int* socket_error) { return close_within(ch, socket_error, PL_INFINITE); }

qzZibChannel* qzZIBopenCmd(const qzZibOpenParam* param) {
  if (param == nullptr) return nullptr;
  qzZibEngineFamilyRefresh();
  return open_plain(param);
}

qzZibChannel* qzZIBopenCmdML(const qzZibOpenParam* param) {
  if (param == nullptr) return nullptr;
  return open_plain(param);
}

qzZibChannel* qzZIBopenCmdEx(qzZibOpenParamEx* param) {
  if (param == nullptr) return nullptr;
  uint32_t mode = param->callback_mode & 0xFFFF;  // a 16-bit value in its 32-bit slot
  if (mode >= 1 && mode <= 7 && param->callback == nullptr) return nullptr;
  qzZibEngineFamilyRefresh();
  pl_sockaddr4 addr;
  fill_address(&addr, param->host, param->port);
  // No slot means no connect was made: the socket error stays 0.
  int err = 0;
  qzZibChannel* ch = qzZIBcreateSocket(&addr, QZ_ZIB_KIND_COMMAND, &err);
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
  if (r > 0) return ch;
  if (r < 0)
    qzZibLogPrint("ERROR in qzZIBopenCmdEx: qzZibSyncChannelInitEx communication error\n");
  else
    qzZibLogPrint("ERROR in qzZIBopenCmdEx: qzZibSyncChannelInitEx returned 0\n");
  qzZibSyncChannelDiscard(ch);
  if (has_info) param->info.result |= r < 0 ? kResultBroken : kResultRefused;
  return nullptr;
}

int qzZibCloseAllCmdChannels() { return static_cast<int>(qzZibCloseAllCmd()); }

uint32_t qzZibCloseAllCmd() {
  // The status receive task holds the table lock while it reads or runs a
  // status callback, possibly for ever; the unload then closes the command
  // channels without it rather than hang (nothing else opens or closes
  // channels while the library goes).
  const bool locked = qzZibTableLockWithin(QZ_ZIB_SEND_TASK_STOP_WAIT_MS);
  uint32_t still_running = 0;
  for (uint32_t i = 0; i < QZ_ZIB_CHANNEL_SLOTS; i++) {
    qzZibChannel* ch = &qzZibChannelTable[i];
    if (ch->kind == QZ_ZIB_KIND_COMMAND && close_within(ch, nullptr, QZ_ZIB_SEND_TASK_STOP_WAIT_MS) != 0)
      still_running++;
  }
  if (locked) qzZibTableUnlock();
  return still_running;
}
