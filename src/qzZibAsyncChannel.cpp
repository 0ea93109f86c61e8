// Status channels: prepare, start with its registration, the queue receive,
// the close, and the status exports.
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "pl_event.h"
#include "pl_sockevent.h"
#include "qzZibAsyncTask.h"
#include "qzZibChannelTable.h"
#include "qzZibDriverMsgMem.h"
#include "qzZibDriverResult.h"
#include "qzZibFilter.h"
#include "qzZibHttp.h"
#include "qzZibHttpHandShake.h"
#include "qzZibLibHeap.h"
#include "qzZibLibLog.h"
#include "qzZibLibMain.h"
#include "qzZibLibResolver.h"
#include "qzZibUmbirical.h"

// The allocation lines name the component: status channels and their task.
static constexpr const char* kSourceName = "src\\qzZibAsyncTask";
static void* const kNoChannel = reinterpret_cast<void*>(-1);
// An Ex record this long carries the receive time-out and the result info.
static constexpr uint32_t kExRecordMin = 44;

namespace {

// What a status channel waits on and guards its queue with. They belong to
// the table slot, not to one channel, and live for the process: a receive
// that still waits when its channel is closed (or a task that still holds
// the network event in its wait list) never meets a released object, and
// the next status channel of the slot uses them again.
struct StsSlot {
  pl_mutex queue_mutex;
  pl_event message_event;  // manual reset: the queue has a message
  pl_sock_event network_event;
  pl_mutex handling;  // see qzZibStsHandlingBegin
  std::atomic<uint32_t> serial;  // counts the set-ups, so a receive notices a new channel
  std::atomic<bool> closing;     // a close has begun
  std::atomic<bool> ready;       // the objects above are made
};
StsSlot sts_slots[QZ_ZIB_CHANNEL_SLOTS];

StsSlot* slot_of(const qzZibChannel* ch) { return &sts_slots[ch - qzZibChannelTable]; }

void sleep_ms(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

qzZibChannel* status_channel(void* handle) {
  qzZibChannel* ch = qzZibChannelSlot(handle);
  return ch && qzZibKindOf(ch) == QZ_ZIB_KIND_STATUS ? ch : nullptr;
}

bool no_address(uint32_t addr) { return addr == 0 || addr == 0xFFFFFFFFu; }

void set_port(pl_sockaddr4* to, uint32_t port) {
  to->family = PL_AF_INET;
  to->port = htons(static_cast<uint16_t>(port));
}

// The queue mutex, taken (the set-up holds it until it is done), and the
// message event not signalled.
void setup_begin(qzZibChannel* ch) {
  StsSlot* s = slot_of(ch);
  if (!s->ready) {
    pl_mutex_init(&s->queue_mutex, false);
    pl_event_init(&s->message_event, true, false);
    pl_sock_event_init(&s->network_event);
    pl_mutex_init(&s->handling, false);
    s->ready = true;
  }
  pl_mutex_wait(&s->queue_mutex, PL_INFINITE);
  pl_event_reset(&s->message_event);
  ch->sts.queue_mutex = &s->queue_mutex;
  ch->sts.message_event = &s->message_event;
  ch->setup_marker = 4;
}

void setup_end(qzZibChannel* ch) {
  StsSlot* s = slot_of(ch);
  s->serial.fetch_add(1);
  pl_mutex_release(&s->queue_mutex);
}

void free_queue(qzZibChannel* ch) {
  auto* node = static_cast<qzZibStsNode*>(ch->queue_head);
  while (node) {
    qzZibStsNode* next = node->next;
    qzZibMsgFree(node->message);
    qzZibHeapFree(node);
    node = next;
  }
  ch->queue_head = nullptr;
  ch->queue_tail = nullptr;
}

}  // namespace

// ---- prepare -------------------------------------------------------------------

void qzZibAsyncChannelSetup(qzZibChannel* ch, const qzZibOpenParam* param) {
  setup_begin(ch);
  ch->callback = reinterpret_cast<void*>(param->callback);
  ch->callback_mode = param->callback ? 1 : 0;
  ch->sts.registration_value = param->registration;
  ch->recv_timeout = QZ_ZIB_NO_TIMEOUT;
  ch->flags = (param->registration != 0 ? uint32_t{QZ_ZIB_CH_REGISTRATION_VALUE} : 0u) | QZ_ZIB_CH_REGISTRATION_TAG1;
  setup_end(ch);
}

void qzZibAsyncChannelSetupEx(qzZibChannel* ch, const qzZibOpenParamEx* param) {
  setup_begin(ch);
  ch->callback = reinterpret_cast<void*>(param->callback);
  ch->callback_mode = param->callback_mode & 0xFFFF;
  if (param->size == sizeof(qzZibOpenParamEx)) {
    ch->trace = param->trace_callback;
    ch->trace_user_data = param->trace_data;
  }
  ch->sts.registration_value = (param->flags & QZ_ZIB_CH_REGISTRATION_VALUE) ? 1 : 0;
  ch->recv_timeout = param->size >= kExRecordMin ? param->recv_timeout : QZ_ZIB_NO_TIMEOUT;
  ch->flags = param->flags;
  setup_end(ch);
}

// A forked child opens no channel: a prepare or start refuses there before
// any network step, also in an application's fork handler that runs before
// the library's.
qzZibChannel* qzZIBprepareAsync(const qzZibOpenParam* param) {
  if (param == nullptr || qzZibForkedChildByPid()) return nullptr;
  pl_sockaddr4 to{};
  if (param->host) qzZibResolveAddress(param->host, &to, PL_AF_INET);
  if (no_address(to.addr)) to.addr = htonl(param->address);
  set_port(&to, param->port);
  qzZibChannel* ch = qzZIBcreateSocket(&to, QZ_ZIB_KIND_STATUS, nullptr);
  if (ch == nullptr) return nullptr;
  qzZibAsyncChannelSetup(ch, param);
  qzZibSlotUnclaim(ch);
  return ch;
}

qzZibChannel* qzZIBprepareAsyncEx(qzZibOpenParamEx* param) {
  if (param == nullptr || param->host == nullptr || qzZibForkedChildByPid()) return nullptr;
  pl_sockaddr4 to{};
  qzZibResolveAddress(param->host, &to, PL_AF_INET);
  if (no_address(to.addr)) return nullptr;
  const uint32_t mode = param->callback_mode & 0xFFFF;
  if (mode >= 1 && mode <= 7 && param->callback == nullptr) return nullptr;
  set_port(&to, param->port);
  int socket_error = 0;
  qzZibChannel* ch = qzZIBcreateSocket(&to, QZ_ZIB_KIND_STATUS, &socket_error);
  if (ch == nullptr) {
    if (param->size >= kExRecordMin) param->info.socket_error = static_cast<uint32_t>(socket_error);
    return nullptr;
  }
  qzZibAsyncChannelSetupEx(ch, param);
  qzZibSlotUnclaim(ch);
  return ch;
}

// ---- start -----------------------------------------------------------------------

uint8_t* qzZibStsRegistration(const qzZibChannel* ch, uint32_t* length) {
  const uint32_t item = qzZibFilterItemSize(ch->sts.filter_root);
  if (item == QZ_FILTER_NO_MEMORY) return nullptr;
  const uint32_t n = QZ_ZIB_STS_REGISTRATION_SIZE + item;
  auto* buf = static_cast<uint8_t*>(qzZibHeapAlloc(n));
  if (buf == nullptr) return nullptr;
  const uint32_t tag1 = (ch->flags & QZ_ZIB_CH_REGISTRATION_TAG1) ? 1 : 0;
  qzZibPutBE32(buf, QZ_ZIB_STS_REGISTRATION_WORD0);
  qzZibPutBE32(buf + 4, QZ_ZIB_STS_REGISTRATION_BLOCK);
  qzZibPutBE32(buf + 8, tag1 << 16 | 1u);
  qzZibPutBE32(buf + 12, (ch->sts.registration_value & 0xFFFFu) << 16 | 2u);
  if (qzZibFilterWriteItem(buf + QZ_ZIB_STS_REGISTRATION_SIZE, ch->sts.filter_root) == QZ_FILTER_NO_MEMORY) {
    qzZibHeapFree(buf);
    return nullptr;
  }
  *length = n;
  return buf;
}

int qzZibAsyncChannelInit(qzZibChannel* ch) {
  if (qzZibAsyncHandShake(ch) == 0) {
    qzZibLogPrint("ERROR: qzZibAsyncChannelInit failed STS handshake\n");
    return 0;
  }
  uint32_t length = 0;
  uint8_t* registration = qzZibStsRegistration(ch, &length);
  if (registration == nullptr) {
    qzZibLogPrint("Memory Allocation failed.%s:%u\n", kSourceName, __LINE__);
    return 0;
  }
  int socket_error = 0;
  const uint32_t sent = qzZibTransportSend(ch, registration, length, &socket_error);
  qzZibHeapFree(registration);
  if (sent == 0) {
    qzZibLogPrint("ERROR: qzZibAsyncChannelInit failed to send HTTP command\n");
    return 0;
  }
  // The head of the long-lived reply; what it says is not examined.
  void* answer = nullptr;
  qzZibTransportRecv(ch, &answer, &socket_error);
  if (answer) qzZibHeapFree(answer);

  pl_sock_event* ev = &slot_of(ch)->network_event;
  qzZibTableLock();
  pl_sock_event_select(ev, ch->socket, PL_FD_READ | PL_FD_CLOSE);
  ch->sts.network_event = ev;
  ch->started = 1;
  // The start's claim ends as the channel is armed: from here on a close,
  // also one from the channel's own callback, may take it.
  qzZibSlotUnclaim(ch);
  qzZibTableUnlock();
  return 1;
}

static void close_claimed(qzZibChannel* ch, int* socket_error);

void* qzZIBstartAsync(void* handle) {
  if (handle == kNoChannel || handle == nullptr) return handle;
  if (qzZibForkedChildByPid()) return nullptr;
  qzZibChannel* ch = status_channel(handle);
  // A start or close of the channel already under way is left to itself.
  if (ch == nullptr || !qzZibSlotClaim(ch, QZ_ZIB_KIND_STATUS)) return nullptr;
  // A started channel's stream is live: a second handshake on it would be
  // read as status messages. It is refused and the channel goes on.
  if (ch->started == 1) {
    qzZibSlotUnclaim(ch);
    return nullptr;
  }
  if (qzZibAsyncChannelInit(ch)) {
    qzZibAsyncTaskWake();
    return ch;
  }
  // The failed start closes the channel as the status close does, with its
  // line, so a log reader sees every status channel's close.
  qzZibLogPrint("QELM close reqest (qzZIBcloseAsync) socket = %p\n", handle);
  int socket_error = 0;
  close_claimed(ch, &socket_error);
  return nullptr;
}

void* qzZIBstartAsyncEx(void* handle) { return qzZIBstartAsync(handle); }

void* qzZIBopenAsync(const qzZibOpenParam* param) {
  qzZibChannel* ch = qzZIBprepareAsync(param);
  void* started = ch ? qzZIBstartAsync(ch) : nullptr;
  return started ? started : kNoChannel;
}

void* qzZIBopenAsyncEx(qzZibOpenParamEx* param) {
  qzZibChannel* ch = qzZIBprepareAsyncEx(param);
  void* started = ch ? qzZIBstartAsync(ch) : nullptr;
  return started ? started : kNoChannel;
}

// ---- queue receive -----------------------------------------------------------------

uint32_t qzZIBrecvAsyncEx(void* handle, void** message, uint32_t* length, qzZibResultInfo* info) {
  const qzZibWaitingExport inside;
  qzZibInfoSetChannel(info, QZ_ZIB_INFO_CHANNEL, handle);
  qzZibInfoSetValue(info, QZ_ZIB_INFO_SOCKET_ERROR, 0);
  qzZibChannel* ch = inside.admitted() ? qzZibChannelSlot(handle) : nullptr;
  if (ch == nullptr || ch->socket == PL_INVALID_SOCKET || message == nullptr || length == nullptr ||
      qzZibKindOf(ch) != QZ_ZIB_KIND_STATUS || ch->callback_mode != 0) {
    qzZibInfoSetValue(info, QZ_ZIB_INFO_RESULT, 1);
    return 1;
  }
  StsSlot* s = slot_of(ch);
  const uint32_t serial = s->serial.load();
  if (pl_mutex_wait(&s->queue_mutex, PL_INFINITE) == PL_WAIT_FAILED) return 1;
  for (;;) {
    // A close (kind 0), a new channel in the slot or the shut-down ends the
    // wait; woken by the shut-down, the receive leaves the queue untouched.
    const bool open =
        !qzZibShuttingDown() && qzZibKindOf(ch) == QZ_ZIB_KIND_STATUS && s->serial.load() == serial;
    auto* node = open ? static_cast<qzZibStsNode*>(ch->queue_head) : nullptr;
    if (node) {
      ch->queue_head = node->next;
      if (ch->queue_head == nullptr) ch->queue_tail = nullptr;
      *message = node->message;
      *length = node->length;
      const uint32_t code = node->message ? QZ_ZIB_SUCCESS : QZ_ZIB_CONNECTION_BROKEN;
      qzZibInfoCopy(&node->info, info);
      qzZibInfoSetChannel(info, QZ_ZIB_INFO_CHANNEL, handle);
      qzZibInfoSetValue(info, QZ_ZIB_INFO_RESULT, code);
      qzZibHeapFree(node);
      pl_mutex_release(&s->queue_mutex);
      return code;
    }
    if (!open) {
      pl_mutex_release(&s->queue_mutex);
      return 1;
    }
    pl_event_reset(&s->message_event);
    // Looked at again after the reset: a wake of the shut-down that came
    // since the look above is then either seen here or left set.
    if (qzZibShuttingDown()) continue;
    pl_mutex_release(&s->queue_mutex);
    sleep_ms(10);
    pl_event_wait(&s->message_event, 1000);
    pl_wait_result r;
    do {
      r = pl_mutex_wait(&s->queue_mutex, 1000);
    } while (r == PL_WAIT_TIMEOUT);
    if (r == PL_WAIT_FAILED) return 1;
  }
}

void qzZibStsWakeReceivers() {
  for (StsSlot& s : sts_slots) {
    if (s.ready) pl_event_set(&s.message_event);
  }
}

uint32_t qzZIBrecvAsync(void* handle, void** message, uint32_t* length) {
  return qzZIBrecvAsyncEx(handle, message, length, nullptr);
}

// ---- close -----------------------------------------------------------------------------

void qzZibStsHandlingBegin(qzZibChannel* ch) { pl_mutex_wait(&slot_of(ch)->handling, PL_INFINITE); }

void qzZibStsHandlingEnd(qzZibChannel* ch) { pl_mutex_release(&slot_of(ch)->handling); }

bool qzZibStsClosing(const qzZibChannel* ch) { return slot_of(ch)->closing.load(); }

uint32_t qzZibStsSetups(const qzZibChannel* ch) { return slot_of(ch)->serial.load(); }

// The close proper, by the holder of the slot's claim.
static void close_claimed(qzZibChannel* ch, int* socket_error) {
  StsSlot* s = slot_of(ch);
  // A read of this channel's stream in progress on the receive task returns
  // at once, and delivers nothing; then its handling is waited for (a close
  // from the channel's own callback already holds it). Another channel's
  // read or callback is never waited for.
  s->closing = true;
  pl_socket_shutdown_read(ch->socket);
  qzZibStsHandlingBegin(ch);
  // Under the table lock, so that the unload's shutting of status reads
  // sees this socket either open or out of the table; under the queue
  // mutex, where a waiting receive changes the queue fields.
  qzZibTableLock();
  pl_mutex_wait(&s->queue_mutex, PL_INFINITE);
  qzZibChannel copy = *ch;
  qzZibSetKind(ch, QZ_ZIB_KIND_FREE);
  pl_mutex_release(&s->queue_mutex);
  qzZibTableUnlock();
  qzZibStsHandlingEnd(ch);
  qzZibAsyncTaskWake();
  sleep_ms(50);

  if (copy.sts.network_event) {
    pl_sock_event_clear(copy.sts.network_event);
    pl_sock_event_init(copy.sts.network_event);
  }
  qzZibCloseSocket(&copy, socket_error);
  qzZibFilterFree(copy.sts.filter_root);

  pl_mutex_wait(&s->queue_mutex, PL_INFINITE);
  free_queue(ch);
  qzZibClearSlotFields(ch);
  // A receive still waiting finds the channel closed at once.
  pl_event_set(&s->message_event);
  pl_mutex_release(&s->queue_mutex);
  s->closing = false;
  qzZibSlotFree(ch);
}

uint32_t qzZIBcloseAsync(void* handle, int* socket_error) {
  qzZibLogPrint("QELM close reqest (qzZIBcloseAsync) socket = %p\n", handle);
  qzZibChannel* ch = status_channel(handle);
  // One close does the work; any other close of the handle meanwhile finds
  // the slot claimed and answers as for a handle that is no channel.
  if (ch == nullptr || !qzZibSlotClaim(ch, QZ_ZIB_KIND_STATUS)) return 1;
  close_claimed(ch, socket_error);
  return 0;
}

// ---- exports ---------------------------------------------------------------------------

QZ_ZIB_API void* qzZIBopenStsChannel(const qzZibOpenParam* param) {
  qzZibLogPrint("QELM open reqest (qzZIBopenStsChannel)\n");
  void* ch = qzZIBopenAsync(param);
  qzZibLogPrint("result = %p\n", ch == kNoChannel ? nullptr : ch);
  return ch;
}

QZ_ZIB_API void* qzZIBopenStsChannelEx(qzZibOpenParamEx* param) {
  qzZibLogPrint("QELM open reqest (qzZIBopenStsChannelEx)\n");
  void* ch = qzZIBopenAsyncEx(param);
  qzZibLogPrint("result = %p\n", ch == kNoChannel ? nullptr : ch);
  return ch;
}

QZ_ZIB_API void* qzZIBopenStsChannelExDB(qzZibOpenParamEx* param) {
  void* ch = qzZIBopenAsyncEx(param);
  return ch == kNoChannel ? nullptr : ch;
}

QZ_ZIB_API void* qzZIBprepareStsChannel(const qzZibOpenParam* param) { return qzZIBprepareAsync(param); }

QZ_ZIB_API void* qzZIBprepareStsChannelEx(qzZibOpenParamEx* param) { return qzZIBprepareAsyncEx(param); }

QZ_ZIB_API void* qzZIBprepareStsChannelExDB(qzZibOpenParamEx* param) { return qzZIBprepareAsyncEx(param); }

QZ_ZIB_API void* qzZIBstartStsChannel(void* channel) { return qzZIBstartAsync(channel); }

QZ_ZIB_API void* qzZIBstartStsChannelEx(void* channel) { return qzZIBstartAsyncEx(channel); }

QZ_ZIB_API uint32_t qzZIBrecvQelmSts(void* channel, void** message, uint32_t* length) {
  return qzZIBrecvAsync(channel, message, length);
}

QZ_ZIB_API uint32_t qzZIBrecvQelmStsEx(void* channel, void** message, uint32_t* length, qzZibResultInfo* info) {
  return qzZIBrecvAsyncEx(channel, message, length, info);
}
