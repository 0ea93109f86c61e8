// The channel table: every channel, command or status, is one of 63 slots,
// and a channel handle is a pointer to its slot. Also the socket helpers
// that every transport layer uses, the local host name, and the table lock.
#pragma once
#include <cstdint>

#include "pl_mutex.h"
#include "pl_socket.h"
#include "qzZibClientApi.h"

struct pl_event;
struct pl_thread;
struct pl_sock_event;  // a socket with its selected network events
struct qzZibCmdNode;
struct qzZibFilterNode;

constexpr uint32_t QZ_ZIB_CHANNEL_SLOTS = 63;
constexpr uint32_t QZ_ZIB_PLUGIN_SLOTS = 8;
constexpr uint32_t QZ_ZIB_NO_TIMEOUT = 0xFFFFFFFFu;  // receive time-out: wait without limit

enum qzZibChannelKind : int32_t {
  QZ_ZIB_KIND_FREE = 0,
  QZ_ZIB_KIND_STATUS = 1,
  QZ_ZIB_KIND_COMMAND = 2,
};

enum qzZibChannelFlags : uint32_t {
  QZ_ZIB_CH_REGISTRATION_VALUE = 0x1,    // status: registers with a registration value
  QZ_ZIB_CH_REGISTRATION_TAG1 = 0x2,     // status: registration tag-1 value
  QZ_ZIB_CH_ACCEPT_VERSION_EX = 0x10000,  // handshake asks UIU_OP_ACCEPT_VERSION_EX first
  QZ_ZIB_CH_NO_EXTERNAL = 0x10000000,     // slot-1 conversions are off
};

// The part of a status channel's slot after the common fields.
struct qzZibStsTail {
  pl_event* message_event;       // manual reset: the status queue has a message
  pl_mutex* queue_mutex;         // guards the status queue
  pl_sock_event* network_event;  // read and close notifications for the receive task
  uint32_t registration_value;
  qzZibFilterNode* filter_root;    // the filter tree being built
  qzZibFilterNode* filter_cursor;  // its open group
};

// The part of a command channel's slot after the common fields.
struct qzZibCmdTail {
  pl_mutex* send_queue_mutex;
  qzZibCmdNode* reply_head;  // replies waiting for their threads, doubly linked
  qzZibCmdNode* reply_tail;
  pl_mutex* reply_mutex;
  pl_event* send_event;   // manual reset: wakes the send task
  pl_event* reply_event;  // manual reset: wakes the threads waiting for replies
  uint32_t run_flag;      // 1 while the send task is to run
  pl_thread* send_task;
  uint32_t send_task_id;
};

// One slot. A slot is free when kind is 0.
struct qzZibChannel {
  int32_t kind;     // qzZibChannelKind
  uint32_t started;  // 1 once the handshake (command) or start (status) succeeded
  pl_socket_t socket;  // PL_INVALID_SOCKET after it was closed
  pl_sockaddr4 server;
  uint32_t flags;  // qzZibChannelFlags
  pl_mutex* io_mutex;  // held across one request and its reply on the socket
  int32_t setup_marker;  // 4 after the set-up of either kind
  uint32_t last_sequence;  // status: sequence number of the last status message
  uint32_t callback_mode;  // 0: replies or status messages are queued
  void* callback;  // reply or status callback, called with the form its mode names
  qzZibTraceCallback trace;
  void* trace_user_data;
  char* host_name;  // local host name in qzZibHeap, sent in "Host:"
  void* plugin[QZ_ZIB_PLUGIN_SLOTS];  // conversion plug-in modules; slots 0 and 1 are used
  qzZibResultInfo info;  // the channel's own result block, size 16
  uint32_t recv_timeout;  // milliseconds; QZ_ZIB_NO_TIMEOUT waits without limit
  void* queue_head;  // command: qzZibCmdNode send queue; status: qzZibStsNode queue
  void* queue_tail;
  union {
    qzZibStsTail sts;
    qzZibCmdTail cmd;
  };
};
static_assert(sizeof(qzZibChannel) == 160, "qzZibChannel's 32-bit layout");

extern qzZibChannel qzZibChannelTable[QZ_ZIB_CHANNEL_SLOTS];

// A slot's kind, a channel's flags and a send task's run flag are written by
// one thread while another reads them without a lock in common (a waiting
// receive, the send task): they are loaded and stored atomically, and a
// slot's kind is always the last word written when it is freed.
inline int32_t qzZibKindOf(const qzZibChannel* ch) { return __atomic_load_n(&ch->kind, __ATOMIC_ACQUIRE); }
inline void qzZibSetKind(qzZibChannel* ch, int32_t kind) { __atomic_store_n(&ch->kind, kind, __ATOMIC_RELEASE); }
inline uint32_t qzZibAtomicLoad(const uint32_t* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }
inline void qzZibAtomicStore(uint32_t* word, uint32_t value) { __atomic_store_n(word, value, __ATOMIC_RELEASE); }
inline void qzZibAtomicOr(uint32_t* word, uint32_t bits) { __atomic_fetch_or(word, bits, __ATOMIC_ACQ_REL); }
// Clears every field of a slot but its kind, which the caller then stores;
// the socket field gets PL_INVALID_SOCKET, so a free slot never names a
// descriptor of the process.
void qzZibClearSlotFields(qzZibChannel* ch);

// Beside its kind each slot has a claim word, held by the one open or close
// that works on the slot: an open holds it from taking the slot until the
// channel is handed out, a close from its start until the slot is free
// again. A second close of the same handle, or a close of a channel that is
// still being opened, finds it held and touches nothing. Neither the claim
// nor the table lock is ever waited for across I/O.
//
// Claims the slot when it holds a channel of the kind and no open or close
// works on it; false otherwise.
bool qzZibSlotClaim(qzZibChannel* ch, int32_t kind);
// Gives the claim back; the channel stays open.
void qzZibSlotUnclaim(qzZibChannel* ch);
// Under the table lock: clears the slot (kind last) and gives the claim
// back, so the next open may take it.
void qzZibSlotFree(qzZibChannel* ch);
// True while an open or close holds the slot's claim.
bool qzZibSlotClaimed(const qzZibChannel* ch);

// Test seam: the steps of taking a claim at which a hook, when one is set,
// is called on the taking thread, so a test can hold that thread there and
// replay an interleaving of opens and closes. NULL (the default) calls none.
enum qzZibClaimStep {
  QZ_ZIB_CLAIM_SAW_KIND,  // a close or start saw the slot's kind, before its compare-and-swap
  QZ_ZIB_CLAIM_TAKEN,     // its compare-and-swap succeeded, before it looks at the kind again
  QZ_ZIB_OPEN_SAW_FREE,   // an open's free-slot search saw the slot free, before it takes the claim
};
using qzZibClaimStepHook = void (*)(qzZibClaimStep step, const qzZibChannel* ch);
void qzZibSetClaimStepHook(qzZibClaimStepHook hook);

// Start-up: the table mutex created owned, all slots cleared, the mutex
// released. Shut-down: the mutex closed.
void qzZibChannelTableInit();
void qzZibChannelTableClose();

// Waits for the table mutex without time-out (re-entrant) and releases it.
void qzZibTableLock();
void qzZibTableUnlock();

// The slot that handle points at, or NULL when it is not exactly the start of
// one of the 63 slots (NULL, -1, a pointer into or outside a slot). Decided
// from the address alone, without reading memory; the slot may be free, so
// callers still check its kind.
qzZibChannel* qzZibTableSlot(const void* handle);
// qzZibTableSlot for every export that takes a handle; in a forked child
// NULL for every handle: the channels in the table were opened before the
// fork and belong to the parent, so no call of the child may use them (its
// send would go out on the parent's connection, its waits for the tasks
// that the child does not have would never end). The closes let them go
// with qzZibSlotLetGo.
qzZibChannel* qzZibChannelSlot(const void* handle);
// In a forked child: takes the claim of the channel in the slot, closes
// the child's own descriptor of its socket (no shutdown: that would act on
// the connection that parent and child share) and marks the slot free in
// the child's table. Nothing is sent, no task and no lock is waited for,
// and nothing goes back to the heap, whose lock a parent thread may have
// held as the process forked. False when the slot holds no channel or an
// open or close of the parent held its claim at the fork.
bool qzZibSlotLetGo(qzZibChannel* ch);

// Under the table lock: the first free slot that no close still works on,
// cleared whole and claimed by compare-and-swap, so a close that took the
// claim meanwhile without the table lock makes the search pass the slot by;
// NULL when all 63 are in use. The caller sets the kind and gives the
// claim back once the channel is set up (or frees the slot).
qzZibChannel* qzZIBgetFirstEmpty();

// A new unnamed mutex, not owned, in qzZibHeap; NULL when it cannot be made.
pl_mutex* qzZibMutexCreate();
// Closes a mutex from qzZibMutexCreate; NULL is ignored.
void qzZibMutexClose(pl_mutex* mx);

// Takes the first free slot under the table lock, claimed (see
// qzZibSlotClaim) and of the kind, then connects a new IPv4 stream socket to
// server, blocking, without the lock: a slow connect holds up no other open,
// close or status delivery. On success the slot has the kind, the server
// address, a new I/O mutex, empty plug-in slots 0 and 1 and the local host
// name, and the caller holds its claim until the channel is set up. NULL
// when no slot is free, the I/O mutex cannot be made, or the connect fails
// (the connect's socket error then goes through socket_error when given);
// the slot is then free again. Always NULL in a forked child, which has no
// receive task and whose table belongs to the parent's channels.
qzZibChannel* qzZIBcreateSocket(const pl_sockaddr4* server, int32_t kind, int* socket_error);
// Shuts the socket down (a failure's socket error goes through socket_error
// when given) and releases it, the kind, the server address, the plug-ins of
// slots 0 and 1, the host name and the I/O mutex; a slot of the table is
// also free again for the next open. NULL is ignored.
void qzZibCloseSocket(qzZibChannel* ch, int* socket_error);
// Releases the plug-in modules of slots 0 and 1 and empties the two slots.
void qzZibReleasePlugins(qzZibChannel* ch);
// Under the table lock: the network event of every started status channel,
// in table order, into out (room for QZ_ZIB_CHANNEL_SLOTS); the count.
uint32_t qzZibListStsEvents(pl_sock_event** out);
// The first status channel whose network event is ev; the caller holds the
// table lock.
qzZibChannel* qzZibFindStsChannel(const pl_sock_event* ev);
