#include "qzZibSyncTask.h"

#include <pthread.h>

#include <cstring>
#include <new>

#include "pl_sys.h"
#include "pl_thread.h"
#include "qzZibDriverMsgMem.h"
#include "qzZibDriverResult.h"
#include "qzZibHttp.h"
#include "qzZibLibHeap.h"
#include "qzZibLibLog.h"
#include "qzZibLibMain.h"
#include "qzZibLibPlugin.h"
#include "qzZibSyncChannel.h"
#include "qzZibUmbirical.h"
#include "uiu_plugin.h"

namespace {

constexpr const char* kSource = "src\\qzZibSyncTask";
constexpr uint16_t kNoReply = 0xFFFF;
constexpr uint32_t kNotConvertExternal = 0x10000000;
constexpr uint32_t kConversionFailure = 0x40000000;

// Guards the step from a slot to its sync record: taking a reference and the
// close's clearing of the slot exclude each other.
pthread_mutex_t g_sync_ref_lock = PTHREAD_MUTEX_INITIALIZER;

// The reply threads that may still run, newest first. They are joined, not
// detached, so the unload can wait for a reply callback that is running;
// each new reply reaps those that have ended.
struct ReplyThread {
  pl_thread* thread;
  ReplyThread* next;
};
pthread_mutex_t g_reply_threads_lock = PTHREAD_MUTEX_INITIALIZER;
ReplyThread* g_reply_threads;

void list_thread(ReplyThread* entry) {
  pthread_mutex_lock(&g_reply_threads_lock);
  entry->next = g_reply_threads;
  g_reply_threads = entry;
  pthread_mutex_unlock(&g_reply_threads_lock);
}

void reap_ended_reply_threads() {
  pthread_mutex_lock(&g_reply_threads_lock);
  for (ReplyThread** at = &g_reply_threads; *at != nullptr;) {
    ReplyThread* r = *at;
    if (pl_thread_wait(r->thread, 0) == PL_WAIT_OK) {
      *at = r->next;
      pl_thread_close(r->thread);
      delete r;
    } else {
      at = &r->next;
    }
  }
  pthread_mutex_unlock(&g_reply_threads_lock);
}

struct ReplyJob {
  qzZibCmdNode* node;
  qzZibChannel* channel;
  qzZibCmdSync* sync;
};

uint16_t reply_mode_of(const void* message) {
  uint16_t mode;
  memcpy(&mode, static_cast<const uint8_t*>(message) + offsetof(qz_msg_header, reply_mode), sizeof mode);
  return mode;
}

// The first four 16-bit words of a command: funcID, cmdID, reply_mode, reserved1.
void log_send_error(const void* command) {
  uint16_t w[4];
  memcpy(w, command, sizeof w);
  qzZibLogPrint("[ZIB] sync message send error .\n%04x %04x %04x %04x\n%s:%d\n", w[0], w[1], w[2], w[3], kSource,
                434);
}

void log_recv_error(const void* command) {
  uint16_t w[4];
  memcpy(w, command, sizeof w);
  qzZibLogPrint("[ZIB] sync reply recv error .\n%04x %04x %04x %04x\n%s:%d\n", w[0], w[1], w[2], w[3], kSource,
                475);
}

void free_node(qzZibCmdNode* node) {
  if (node->message != nullptr) qzZibMsgFree(node->message);
  qzZibHeapFree(node);
}

// The request that the reply conversion gets: the command as the
// application gave it, long enough for everything its header claims, so a
// plug-in that bounds the request by its header stays inside the copy.
void* request_copy(const void* command, uint32_t length) {
  uint32_t claimed;
  memcpy(&claimed, static_cast<const uint8_t*>(command) + offsetof(qz_msg_header, length), sizeof claimed);
  uint64_t want = static_cast<uint64_t>(claimed) + sizeof(qz_msg_header);
  uint32_t size = length;
  if (want > size) size = want > QZ_ZIB_HTTP_BODY_MAX ? QZ_ZIB_HTTP_BODY_MAX : static_cast<uint32_t>(want);
  if (size < length) size = length;
  void* copy = qzZibHeapAlloc(size);
  if (copy == nullptr) return nullptr;
  memcpy(copy, command, length);
  if (want > size) {
    // A claim beyond the transport's limit is cut to what the copy holds.
    uint32_t held = size - static_cast<uint32_t>(sizeof(qz_msg_header));
    memcpy(static_cast<uint8_t*>(copy) + offsetof(qz_msg_header, length), &held, sizeof held);
  }
  return copy;
}

// An output too short to hold a header would make every later read of the
// header go outside it, so it is dropped and the command goes on as it was.
void convert_command(void* module, qzZibCmdNode* node) {
  void* out = nullptr;
  uint32_t out_length = 0;
  if (qzZibConvertCommand(module, node->message, node->length, &out, &out_length) != UIU_OK) return;
  if (out_length < sizeof(qz_msg_header)) {
    qzZibMsgFree(out);
    return;
  }
  qzZibMsgFree(node->message);
  node->message = out;
  node->length = out_length;
}

// A failed socket step of the exchange: the flag of its socket error.
void add_failure_flag(qzZibCmdNode* node) { node->info.result |= qzZibFailureFlag(node->info.socket_error); }

// A request began to go out and its reply was not read whole, or bytes that
// answer no request wait on the connection: the next reply on it may not be
// the one owed, and HTTP/1.1 tells no reply's request. The connection is
// shut down, so the controller sees it end and a late reply is read by
// nobody; every later exchange fails (see fail_out_of_step). This is the
// one place a send task shuts its socket down.
void break_connection(qzZibChannel* ch, qzZibCmdSync* sync) {
  sync->out_of_step = true;
  qzZibLogPrint("[ZIB] command channel out of step: connection shut down\n");
  pl_mutex_wait(ch->io_mutex, PL_INFINITE);
  pl_socket_shutdown(ch->socket);
  pl_mutex_release(ch->io_mutex);
}

// An exchange on a connection that break_connection shut down: nothing is
// sent, and the node fails as a connection the library aborted.
void fail_out_of_step(qzZibChannel* ch, qzZibCmdNode* node) {
  qzZibInfoCopy(&ch->info, &node->info);
  qzZibInfoSetChannel(&node->info, 1, ch);
  node->info.socket_error = PL_WSAECONNABORTED;
  add_failure_flag(node);
}

// Looks at what waits on the socket, then sends the command and, when it
// expects one, reads its reply; the node's result info tells how the
// exchange went. No reply is owed before the request goes out, so bytes
// other than line ends waiting then (a second reply, one for a command that
// expected none, or the end of the connection) put the channel out of step
// and the command is not sent. A failed send reads no reply: none may come
// for a request that did not go out whole.
void exchange(qzZibChannel* ch, qzZibCmdSync* sync, qzZibCmdNode* node, const void* command,
              qzZibInPlace* reply) {
  if (sync->out_of_step) {
    fail_out_of_step(ch, node);
    return;
  }
  int err = 0;
  pl_mutex_wait(ch->io_mutex, PL_INFINITE);
  const qzZibIdleLook idle = qzZibHttpLookBeforeRequest(ch, &err);
  uint32_t sent = idle == QZ_ZIB_IDLE_CLEAN ? qzZibUmbiricalSend(ch, command, node->length, &err) : 0;
  if (qzZibThreadEndsInChild()) return;
  node->info.socket_error = static_cast<uint32_t>(err);
  pl_mutex_release(ch->io_mutex);
  if (idle == QZ_ZIB_IDLE_OUT_OF_STEP) {
    break_connection(ch, sync);
    fail_out_of_step(ch, node);
    return;
  }
  qzZibInfoCopy(&ch->info, &node->info);
  if (sent == 0) {
    qzZibInfoSetChannel(&node->info, 1, ch);
    log_send_error(command);
    add_failure_flag(node);
    break_connection(ch, sync);
    return;
  }
  if (reply_mode_of(command) == kNoReply) return;
  pl_mutex_wait(ch->io_mutex, PL_INFINITE);
  int32_t got = qzZibUmbiricalRecvReplyInPlace(ch, reply, reinterpret_cast<int*>(&ch->info.socket_error));
  if (qzZibThreadEndsInChild()) return;
  qzZibInfoSetChannel(&ch->info, 1, ch);
  pl_mutex_release(ch->io_mutex);
  qzZibInfoCopy(&ch->info, &node->info);
  if (got == -1) {
    add_failure_flag(node);
    log_recv_error(command);
    break_connection(ch, sync);
  }
}

// One command: convert, send, and when a reply is expected read and hand it
// over. The node goes to the reply's receiver or is freed here.
void send_one(qzZibChannel* ch, qzZibCmdSync* sync, qzZibCmdNode* node, uint32_t flags) {
  void* copy = request_copy(node->message, node->length);
  convert_command(ch->plugin[0], node);
  if ((flags & kNotConvertExternal) == 0) convert_command(ch->plugin[1], node);
  // Once the unload has begun no conversion runs, so the command may not be
  // in the controller's form: it is not sent. The unload is closing the
  // channel, and that frees the commands still queued all the same.
  if (qzZibShuttingDown()) {
    free_node(node);
    if (copy != nullptr) qzZibHeapFree(copy);
    return;
  }

  void* command = node->message;
  node->message = nullptr;
  qzZibInPlace reply{};
  exchange(ch, sync, node, command, &reply);
  // The trace callback forked and this is the child: the task ends.
  if (qzZibThreadEndsInChild()) return;
  if (reply_mode_of(command) == kNoReply || node->sender == QZ_ZIB_NO_RECEIVER) {
    free_node(node);
  } else {
    // Without a copy the conversion gets no request and passes the reply on
    // unconverted rather than read a command shorter than its header claims.
    qzZibReplyDeliver(ch, node, copy, &reply);
  }
  qzZibInPlaceFree(&reply);
  if (copy != nullptr) qzZibHeapFree(copy);
  qzZibMsgFree(command);
}

}  // namespace

qzZibCmdSync* qzZibCmdSyncCreate() {
  qzZibCmdSync* s = new (std::nothrow) qzZibCmdSync{};
  if (s == nullptr) return nullptr;
  // Made in order; on a failure what was made is undone in reverse.
  int made = 0;
  if (pl_mutex_init(&s->queue_mutex, false)) made = 1;
  if (made == 1 && pl_mutex_init(&s->reply_mutex, false)) made = 2;
  if (made == 2 && pl_event_init(&s->send_event, true, false)) made = 3;
  if (made == 3 && pl_event_init(&s->reply_event, true, false)) made = 4;
  if (made == 4) {
    s->refs = 1;
    return s;
  }
  if (made >= 3) pl_event_destroy(&s->send_event);
  if (made >= 2) pl_mutex_destroy(&s->reply_mutex);
  if (made >= 1) pl_mutex_destroy(&s->queue_mutex);
  delete s;
  return nullptr;
}

static_assert(offsetof(qzZibCmdSync, queue_mutex) == 0, "the slot's send-queue mutex leads to its record");

void qzZibCmdSyncAttach(qzZibChannel* channel, qzZibCmdSync* sync) {
  channel->cmd.send_queue_mutex = &sync->queue_mutex;
  channel->cmd.reply_mutex = &sync->reply_mutex;
  channel->cmd.send_event = &sync->send_event;
  channel->cmd.reply_event = &sync->reply_event;
}

qzZibCmdSync* qzZibCmdSyncOf(const qzZibChannel* channel) {
  return reinterpret_cast<qzZibCmdSync*>(channel->cmd.send_queue_mutex);
}

qzZibCmdSync* qzZibCmdSyncAcquire(qzZibChannel* channel) {
  if (qzZibChannelSlot(channel) == nullptr) return nullptr;
  pthread_mutex_lock(&g_sync_ref_lock);
  qzZibCmdSync* s = nullptr;
  if (channel->kind == QZ_ZIB_KIND_COMMAND && qzZibCmdSyncOf(channel) != nullptr) {
    s = qzZibCmdSyncOf(channel);
    s->refs++;
  }
  pthread_mutex_unlock(&g_sync_ref_lock);
  return s;
}

void qzZibCmdSyncRelease(qzZibCmdSync* sync) {
  if (sync == nullptr) return;
  pthread_mutex_lock(&g_sync_ref_lock);
  bool last = --sync->refs == 0;
  pthread_mutex_unlock(&g_sync_ref_lock);
  if (!last) return;
  pl_mutex_destroy(&sync->queue_mutex);
  pl_mutex_destroy(&sync->reply_mutex);
  pl_event_destroy(&sync->send_event);
  pl_event_destroy(&sync->reply_event);
  delete sync;
}

void qzZibCmdSyncMarkClosed(qzZibCmdSync* sync) {
  pl_mutex_wait(&sync->queue_mutex, PL_INFINITE);
  pl_mutex_wait(&sync->reply_mutex, PL_INFINITE);
  sync->closed = true;
  pl_event_set(&sync->reply_event);
  pl_mutex_release(&sync->reply_mutex);
  pl_mutex_release(&sync->queue_mutex);
}

namespace {

// Wakes the receives waiting on the channel so that they look again at what
// ends their wait. The reply mutex is taken and let go first: a receive
// that looked before the change it is woken for has then begun its wait
// (it read the generation under that mutex), and the signal cannot fall
// between its look and its wait.
void wake_receives(qzZibCmdSync* sync) {
  pl_mutex_wait(&sync->reply_mutex, PL_INFINITE);
  pl_mutex_release(&sync->reply_mutex);
  pl_event_set(&sync->reply_event);
}

}  // namespace

void qzZibCmdWakeReceivers() {
  for (qzZibChannel& ch : qzZibChannelTable) {
    qzZibCmdSync* sync = qzZibCmdSyncAcquire(&ch);
    if (sync == nullptr) continue;
    wake_receives(sync);
    qzZibCmdSyncRelease(sync);
  }
}

void qzZibCmdSlotDetach(qzZibChannel* channel, qzZibChannel* copy) {
  // Freed under the table lock (qzZibSlotFree), so that neither an open
  // taking a free slot nor the receive task walking the table sees the slot
  // half cleared; the kind still goes last for the readers that take no lock.
  pthread_mutex_lock(&g_sync_ref_lock);
  memcpy(copy, channel, sizeof *copy);
  qzZibSlotFree(channel);
  pthread_mutex_unlock(&g_sync_ref_lock);
}

void qzZibCmdFreeQueues(qzZibChannel* copy) {
  for (qzZibCmdNode* n = static_cast<qzZibCmdNode*>(copy->queue_head); n != nullptr;) {
    qzZibCmdNode* next = n->next;
    free_node(n);
    n = next;
  }
  for (qzZibCmdNode* n = static_cast<qzZibCmdNode*>(copy->cmd.reply_head); n != nullptr;) {
    qzZibCmdNode* next = n->next;
    free_node(n);
    n = next;
  }
  copy->queue_head = copy->queue_tail = nullptr;
  copy->cmd.reply_head = copy->cmd.reply_tail = nullptr;
}

bool qzZibCmdArgsValid(const void* command, uint32_t length) {
  return command != nullptr && length >= sizeof(qz_msg_header);
}

namespace {

// The channel was closed on its own send task, which now releases it. The
// task's thread joins the reply threads before the slot goes free, so an
// unload that finds the slot free also waits for the task to leave the
// library's code. Without the memory for that the handle is given up as
// the release goes. An ended task keeps its stack until it is joined, so
// those that ended before are reaped first: of the tasks that released
// their own channels at most this one waits for a later reaping.
void release_own_channel(qzZibChannel* ch) {
  reap_ended_reply_threads();
  ReplyThread* entry = new (std::nothrow) ReplyThread{ch->cmd.send_task, nullptr};
  if (entry != nullptr) {
    list_thread(entry);
    ch->cmd.send_task = nullptr;
  }
  qzZibSyncChannelRelease(ch, nullptr);
}

}  // namespace

void qzZibSyncTaskMain(void* arg) {
  qzZibChannel* ch = static_cast<qzZibChannel*>(arg);
  qzZibCmdSync* sync = qzZibCmdSyncOf(ch);
  for (;;) {
    pl_event_wait(&sync->send_event, PL_INFINITE);
    uint32_t flags = qzZibAtomicLoad(&ch->flags);
    if (qzZibAtomicLoad(&ch->cmd.run_flag) == 0) {
      if (sync->release_at_exit) release_own_channel(ch);
      return;
    }
    pl_mutex_wait(&sync->queue_mutex, PL_INFINITE);
    qzZibCmdNode* node = static_cast<qzZibCmdNode*>(ch->queue_head);
    if (node == nullptr) {
      // Reset while still holding the queue mutex: a sender appends under it
      // and signals after, so its signal cannot fall between look and reset.
      pl_event_reset(&sync->send_event);
      pl_mutex_release(&sync->queue_mutex);
      continue;
    }
    ch->queue_head = node->next;
    if (ch->queue_head == nullptr) ch->queue_tail = nullptr;
    node->next = nullptr;
    pl_mutex_release(&sync->queue_mutex);
    send_one(ch, sync, node, flags);
    if (qzZibThreadEndsInChild()) return;
    sync->commands_owed.fetch_sub(1);
    // On an out-of-step channel a receive for which no reply can come any
    // more then stops waiting.
    if (sync->out_of_step) wake_receives(sync);
  }
}

namespace {

// A command or receive refused on an out-of-step channel fails as one of its
// commands that was queued before the break: a connection that the library
// aborted.
uint16_t broken_connection(qzZibChannel* channel, qzZibResultInfo* info) {
  const qzZibErrorFlagRow* row = qzZibErrorByWsa(PL_WSAECONNABORTED);
  qzZibInfoSetChannel(info, 1, channel);
  qzZibInfoSetValue(info, 2, row->flag);
  qzZibInfoSetValue(info, 3, PL_WSAECONNABORTED);
  return static_cast<uint16_t>(row->code);
}

uint16_t refuse_out_of_step(qzZibChannel* channel, qzZibResultInfo* info) {
  qzZibLogPrint("[ZIB] command channel out of step: command not sent\n");
  return broken_connection(channel, info);
}

// Queues the command for the send task; the reply is filed under sender.
// out_of_step, when given, tells a refusal because the channel is out of
// step from the other refusals.
uint16_t queue_command(qzZibChannel* channel, void* command, uint32_t length, qzZibResultInfo* info,
                       uint32_t sender, bool* out_of_step = nullptr) {
  if (qzZibChannelSlot(channel) == nullptr) {
    qzZibLogPrint("ERROR in qzZIBsendQelmCommandEx: invalid info\n");
    qzZibInfoSetValue(info, 2, 1);
    return 1;
  }
  qzZibCmdSync* sync = qzZibCmdSyncAcquire(channel);
  if (sync == nullptr) {
    qzZibLogPrint("ERROR in qzZIBsendQelmCommandEx: invalid type\n");
    qzZibInfoSetValue(info, 2, 1);
    return 1;
  }
  if (!qzZibCmdArgsValid(command, length)) {
    qzZibCmdSyncRelease(sync);
    qzZibInfoSetValue(info, 2, 1);
    return 1;
  }
  pl_mutex_wait(&sync->queue_mutex, PL_INFINITE);
  if (sync->out_of_step && !sync->closed) {
    pl_mutex_release(&sync->queue_mutex);
    qzZibCmdSyncRelease(sync);
    if (out_of_step != nullptr) *out_of_step = true;
    return refuse_out_of_step(channel, info);
  }
  qzZibCmdNode* node = sync->closed ? nullptr : static_cast<qzZibCmdNode*>(qzZibHeapAlloc(sizeof(qzZibCmdNode)));
  if (node == nullptr) {
    bool closed = sync->closed;
    pl_mutex_release(&sync->queue_mutex);
    qzZibCmdSyncRelease(sync);
    if (!closed) qzZibLogPrint("Memory Allocation failed.%s:%u\n", kSource, 1142u);
    qzZibInfoSetChannel(info, 1, channel);
    qzZibInfoSetValue(info, 2, 1);
    qzZibInfoSetValue(info, 3, 0);
    return 1;
  }
  node->message = command;
  node->length = length;
  node->sender = sender;
  node->info.size = sizeof(qzZibResultInfo);
  qzZibCmdNode* tail = static_cast<qzZibCmdNode*>(channel->queue_tail);
  if (tail != nullptr)
    tail->next = node;
  else
    channel->queue_head = node;
  channel->queue_tail = node;
  sync->commands_owed.fetch_add(1);
  pl_mutex_release(&sync->queue_mutex);
  pl_event_set(&sync->send_event);
  qzZibCmdSyncRelease(sync);
  qzZibInfoSetChannel(info, 1, channel);
  qzZibInfoSetValue(info, 2, 0);
  qzZibInfoSetValue(info, 3, 0);
  return 0;
}

}  // namespace

uint16_t qzZibCmdRefusedOutOfStep(qzZibChannel* channel, qzZibResultInfo* info) {
  qzZibCmdSync* sync = qzZibCmdSyncAcquire(channel);
  bool refused = sync != nullptr && sync->out_of_step;
  qzZibCmdSyncRelease(sync);
  return refused ? refuse_out_of_step(channel, info) : 0;
}

uint16_t qzZIBsendQelmCommandEx(qzZibChannel* channel, void* command, uint32_t length, qzZibResultInfo* info) {
  return queue_command(channel, command, length, info, pl_thread_id());
}

uint16_t qzZibSendCommandDroppingReply(qzZibChannel* channel, void* command, uint32_t length,
                                       qzZibResultInfo* info) {
  return queue_command(channel, command, length, info, QZ_ZIB_NO_RECEIVER);
}

uint16_t qzZIBsendQelmCommand(qzZibChannel* channel, void* command, uint32_t length) {
  return qzZIBsendQelmCommandEx(channel, command, length, nullptr);
}

qzZibCmdNode* qzZibReplyTake(qzZibChannel* channel, uint32_t thread_id) {
  for (qzZibCmdNode* n = static_cast<qzZibCmdNode*>(channel->cmd.reply_head); n != nullptr; n = n->next) {
    if (n->sender != thread_id) continue;
    if (n->previous != nullptr)
      n->previous->next = n->next;
    else
      channel->cmd.reply_head = n->next;
    if (n->next != nullptr)
      n->next->previous = n->previous;
    else
      channel->cmd.reply_tail = n->previous;
    n->next = n->previous = nullptr;
    return n;
  }
  return nullptr;
}

namespace {

// Waits for the first reply filed under receiver and hands it out.
uint16_t receive_for(uint32_t receiver, qzZibChannel* channel, void** reply, uint32_t* reply_length,
                     qzZibResultInfo* info) {
  auto no_reply = [&]() -> uint16_t {
    if (reply != nullptr) *reply = nullptr;
    if (reply_length != nullptr) *reply_length = 0;
    qzZibInfoSetValue(info, 2, 1);
    return 1;
  };
  const qzZibWaitingExport inside;
  if (!inside.admitted()) return no_reply();
  qzZibCmdSync* sync = qzZibCmdSyncAcquire(channel);
  // Replies of a callback channel never reach the list: a wait would last for
  // ever, so it is refused. A channel closed before the wait began gives no
  // reply, as one closed during the wait does.
  if (sync == nullptr || channel->callback_mode != 0) {
    qzZibCmdSyncRelease(sync);
    return no_reply();
  }
  pl_mutex_wait(&sync->reply_mutex, PL_INFINITE);
  qzZibCmdNode* node = nullptr;
  // An out-of-step channel queues nothing more: once the send task is done
  // with every command, each reply that can come is listed.
  auto none_can_come = [sync] { return sync->out_of_step && sync->commands_owed == 0; };
  while (!sync->closed && !qzZibShuttingDown() && (node = qzZibReplyTake(channel, receiver)) == nullptr &&
         !none_can_come()) {
    // The generation is read under the reply mutex, and every append lists
    // its reply under it before it signals, so no reply listed after this
    // look can be missed, whatever other waiters reset in between.
    uint32_t generation = pl_event_generation(&sync->reply_event);
    pl_mutex_release(&sync->reply_mutex);
    pl_event_wait_since(&sync->reply_event, generation, PL_INFINITE);
    pl_mutex_wait(&sync->reply_mutex, PL_INFINITE);
  }
  if (node == nullptr) {
    // Woken by the shut-down, the channel is not touched again.
    bool closed = sync->closed || qzZibShuttingDown();
    pl_mutex_release(&sync->reply_mutex);
    qzZibCmdSyncRelease(sync);
    if (closed) return no_reply();
    if (reply != nullptr) *reply = nullptr;
    if (reply_length != nullptr) *reply_length = 0;
    return broken_connection(channel, info);
  }
  const qzZibErrorFlagRow* row = qzZibErrorByFlags(node->info.result);
  uint16_t code = row != nullptr ? static_cast<uint16_t>(row->code) : 0;
  if (reply_length != nullptr) *reply_length = node->length;
  if (reply != nullptr)
    *reply = node->message;
  else if (node->message != nullptr)
    qzZibMsgFree(node->message);
  qzZibInfoCopy(&node->info, info);
  qzZibHeapFree(node);
  pl_mutex_release(&sync->reply_mutex);
  pl_event_reset(&sync->reply_event);
  qzZibCmdSyncRelease(sync);
  return code;
}

// The sync send: queues the command under receiver and, unless it expects
// no reply, waits for the reply filed under the same receiver.
uint16_t sync_send(uint32_t receiver, qzZibChannel* channel, void* command, uint32_t length, void** reply,
                   uint32_t* reply_length, qzZibResultInfo* info, bool logs) {
  if (qzZibCmdAwaitsUnreachableReply(channel, command, length)) {
    qzZibInfoSetValue(info, 2, 1);
    return 1;
  }
  uint16_t mode = qzZibCmdArgsValid(command, length) ? reply_mode_of(command) : kNoReply;
  bool out_of_step = false;
  uint16_t rc = queue_command(channel, command, length, info, receiver, &out_of_step);
  // Refused on an out-of-step channel, the command is taken as one that
  // failed there after it was queued: a sync send's 0xFFFD always means
  // that the command is gone.
  if (out_of_step) qzZibMsgFree(command);
  if (mode != kNoReply && rc == 0) {
    rc = receive_for(receiver, channel, reply, reply_length, info);
    if (logs && rc != 0) qzZibLogPrint("ERROR in qzZIBsyncSendQelmMessage: qzZIBrecvQelmResponse returned %x\n", rc);
  } else if (logs && rc != 0) {
    qzZibLogPrint("ERROR in qzZIBsyncSendQelmMessage: qzZIBsendQelmCommand returned %x\n", rc);
  }
  return rc;
}

}  // namespace

uint32_t qzZibOwnReceiver() { return QZ_ZIB_OWN_RECEIVER_BIT | pl_thread_id(); }

namespace {

std::atomic<uint32_t> g_sync_sends;

// Drawn anew for each sync send in the process: it repeats only after 2^30
// more, so a reply that a sync send left behind (its wait ended before the
// reply came, as at the unload) is never one that a later sync send takes.
uint32_t sync_receiver() {
  constexpr uint32_t kCount = QZ_ZIB_SYNC_RECEIVER_BIT - 1;
  return QZ_ZIB_SYNC_RECEIVER_BIT | (g_sync_sends.fetch_add(1, std::memory_order_relaxed) & kCount);
}

}  // namespace

uint16_t qzZIBrecvQelmResponseEx(qzZibChannel* channel, void** reply, uint32_t reply_size, uint32_t* reply_length,
                                 qzZibResultInfo* info) {
  (void)reply_size;
  return receive_for(pl_thread_id(), channel, reply, reply_length, info);
}

uint16_t qzZIBrecvQelmResponse(qzZibChannel* channel, void** reply, uint32_t reply_size, uint32_t* reply_length) {
  return qzZIBrecvQelmResponseEx(channel, reply, reply_size, reply_length, nullptr);
}

// A command that expects a reply on a callback channel would wait for ever.
bool qzZibCmdAwaitsUnreachableReply(qzZibChannel* channel, const void* command, uint32_t length) {
  return qzZibCmdArgsValid(command, length) && reply_mode_of(command) != kNoReply && qzZibChannelSlot(channel) != nullptr &&
         channel->kind == QZ_ZIB_KIND_COMMAND && channel->callback_mode != 0;
}

uint16_t qzZIBsyncSendQelmMessageEx(qzZibChannel* channel, void* command, uint32_t length, void** reply,
                                    uint32_t reply_size, uint32_t* reply_length, qzZibResultInfo* info) {
  (void)reply_size;
  return sync_send(sync_receiver(), channel, command, length, reply, reply_length, info, false);
}

uint16_t qzZIBsyncSendQelmMessage(qzZibChannel* channel, void* command, uint32_t length, void** reply,
                                  uint32_t reply_size, uint32_t* reply_length) {
  return qzZibSyncSendFor(sync_receiver(), channel, command, length, reply, reply_size, reply_length);
}

uint16_t qzZibSyncSendFor(uint32_t receiver, qzZibChannel* channel, void* command, uint32_t length, void** reply,
                          uint32_t reply_size, uint32_t* reply_length) {
  (void)reply_size;
  return sync_send(receiver, channel, command, length, reply, reply_length, nullptr, true);
}

void qzZibReplyDeliver(qzZibChannel* channel, qzZibCmdNode* node, const void* request, const qzZibInPlace* in) {
  // The plug-in reads the payload where it was received; only a reply that
  // no conversion replaced is copied into message memory for the caller.
  void* reply = nullptr;
  uint32_t reply_length = in->length;
  if ((qzZibAtomicLoad(&channel->flags) & kNotConvertExternal) == 0 && in->payload != nullptr) {
    uint32_t out_length = 0;
    int32_t rc = qzZibConvertReply(channel->plugin[1], in->payload, in->length, request, &reply, &out_length);
    if (rc == UIU_OK || rc == UIU_ERR_CONVERSION) {
      if (reply != nullptr) reply_length = out_length;
      if (rc == UIU_ERR_CONVERSION) node->info.result |= kConversionFailure;
    } else {
      reply = nullptr;
    }
  }
  if (reply == nullptr && in->payload != nullptr) reply = qzZibUmbiricalReplyMessage(in);
  node->message = reply;
  node->length = reply_length;
  node->next = node->previous = nullptr;
  if (channel->callback_mode == 0) {
    pl_mutex_wait(channel->cmd.reply_mutex, PL_INFINITE);
    qzZibReplyAppend(channel, node);
    pl_event* listed = channel->cmd.reply_event;
    pl_mutex_release(channel->cmd.reply_mutex);
    // Signalled once the mutex is free, so the woken waiter does not block
    // on it at once to take its reply.
    pl_event_set(listed);
  } else {
    qzZibReplyDeliverAsync(channel, node);
  }
}

void qzZibReplyAppend(qzZibChannel* channel, qzZibCmdNode* node) {
  qzZibCmdNode* tail = static_cast<qzZibCmdNode*>(channel->cmd.reply_tail);
  node->previous = tail;
  if (tail != nullptr)
    tail->next = node;
  else
    channel->cmd.reply_head = node;
  channel->cmd.reply_tail = node;
}

void qzZibReplyDeliverAsync(qzZibChannel* channel, qzZibCmdNode* node) {
  reap_ended_reply_threads();
  ReplyJob* job = static_cast<ReplyJob*>(qzZibHeapAlloc(sizeof(ReplyJob)));
  ReplyThread* entry = new (std::nothrow) ReplyThread{};
  qzZibCmdSync* sync = qzZibCmdSyncAcquire(channel);
  if (job != nullptr && entry != nullptr && sync != nullptr) {
    job->node = node;
    job->channel = channel;
    job->sync = sync;
    entry->thread = pl_thread_start(qzZibReplyThread, job, nullptr);
    if (entry->thread != nullptr) {
      list_thread(entry);
      return;
    }
  }
  // Undeliverable: the reply goes with its node rather than leak.
  qzZibCmdSyncRelease(sync);
  delete entry;
  if (job != nullptr) qzZibHeapFree(job);
  free_node(node);
}

void qzZibReplyThreadsJoin() {
  pthread_mutex_lock(&g_reply_threads_lock);
  ReplyThread* r = g_reply_threads;
  g_reply_threads = nullptr;
  pthread_mutex_unlock(&g_reply_threads_lock);
  while (r != nullptr) {
    ReplyThread* next = r->next;
    // A join on one of these threads (a callback that leaves the process)
    // does not wait for itself.
    if (!pl_thread_is_current(r->thread)) pl_thread_wait(r->thread, PL_INFINITE);
    pl_thread_close(r->thread);
    delete r;
    r = next;
  }
}

void qzZibReplyThread(void* arg) {
  ReplyJob* job = static_cast<ReplyJob*>(arg);
  qzZibCmdSync* sync = job->sync;
  qzZibReplyDispatch(job->channel, job->node, sync);
  if (qzZibThreadEndsInChild()) return;
  qzZibHeapFree(job);
  qzZibCmdSyncRelease(sync);
}

void qzZibReplyDispatch(qzZibChannel* channel, qzZibCmdNode* node, qzZibCmdSync* sync) {
  // The callback and mode are read when the thread runs, under the reply
  // mutex that the close takes to mark the channel gone: a reply that comes
  // after the close reaches no callback (and is freed here), not even that
  // of a new channel in the same slot.
  void* callback = nullptr;
  uint32_t mode = 0;
  pl_mutex_wait(&sync->reply_mutex, PL_INFINITE);
  if (!sync->closed) {
    callback = channel->callback;
    mode = channel->callback_mode;
  }
  pl_mutex_release(&sync->reply_mutex);
  qzZibResultInfo info{};
  info.size = 12;
  info.channel = channel;
  info.result = node->info.result;
  void* reply = node->message;
  node->message = nullptr;
  switch (callback != nullptr ? mode : 0) {
    case 1:
    case 2:
    case 5:
      reinterpret_cast<qzZibCallbackMsg>(callback)(reply);
      break;
    case 3:
    case 6:
      reinterpret_cast<qzZibCallbackMsgChannel>(callback)(reply, channel);
      break;
    case 4:
    case 7:
      reinterpret_cast<qzZibCallbackMsgInfo>(callback)(reply, &info);
      break;
    default:
      if (reply != nullptr) qzZibMsgFree(reply);
      break;
  }
  // The callback forked and this is the child: the reply thread ends, and
  // nothing is freed (a parent thread may have held the heap's lock).
  if (qzZibThreadEndsInChild()) return;
  qzZibHeapFree(node);
}
