#include "qzZibChannelTable.h"

#include <cstddef>
#include <cstring>

#include "qzZibDriverSocket.h"
#include "qzZibLibHeap.h"
#include "qzZibLibLog.h"
#include "qzZibLibMain.h"
#include "qzZibLibPlugin.h"

qzZibChannel qzZibChannelTable[QZ_ZIB_CHANNEL_SLOTS];

static pl_mutex qzZibChannelTableMutex;
// 1 while an open or a close works on the slot of the same index.
static uint32_t qzZibSlotClaims[QZ_ZIB_CHANNEL_SLOTS];

static uint32_t* claim_of(const qzZibChannel* ch) { return &qzZibSlotClaims[ch - qzZibChannelTable]; }

static qzZibClaimStepHook qzZibClaimHook;

void qzZibSetClaimStepHook(qzZibClaimStepHook hook) { __atomic_store_n(&qzZibClaimHook, hook, __ATOMIC_RELEASE); }

static void claim_step(qzZibClaimStep step, const qzZibChannel* ch) {
  if (qzZibClaimStepHook hook = __atomic_load_n(&qzZibClaimHook, __ATOMIC_ACQUIRE)) hook(step, ch);
}

// The claim taken when it was idle; false when another party holds it.
static bool take_claim(const qzZibChannel* ch) {
  uint32_t idle = 0;
  return __atomic_compare_exchange_n(claim_of(ch), &idle, 1u, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

void qzZibChannelTableInit() {
  pl_mutex_init(&qzZibChannelTableMutex, true);
  for (qzZibChannel& ch : qzZibChannelTable) {
    qzZibSetKind(&ch, QZ_ZIB_KIND_FREE);
    qzZibClearSlotFields(&ch);
  }
  for (uint32_t& claim : qzZibSlotClaims) qzZibAtomicStore(&claim, 0);
  pl_mutex_release(&qzZibChannelTableMutex);
}

void qzZibChannelTableClose() { pl_mutex_destroy(&qzZibChannelTableMutex); }

void qzZibTableLock() { pl_mutex_wait(&qzZibChannelTableMutex, PL_INFINITE); }

void qzZibTableUnlock() { pl_mutex_release(&qzZibChannelTableMutex); }

qzZibChannel* qzZibTableSlot(const void* handle) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(qzZibChannelTable);
  const uintptr_t h = reinterpret_cast<uintptr_t>(handle);
  if (h < base) return nullptr;
  const uintptr_t off = h - base;
  if (off >= sizeof qzZibChannelTable || off % sizeof(qzZibChannel) != 0) return nullptr;
  return &qzZibChannelTable[off / sizeof(qzZibChannel)];
}

qzZibChannel* qzZibChannelSlot(const void* handle) { return qzZibForkedChild() ? nullptr : qzZibTableSlot(handle); }

bool qzZibSlotLetGo(qzZibChannel* ch) {
  const int32_t kind = qzZibKindOf(ch);
  if (kind == QZ_ZIB_KIND_FREE || !qzZibSlotClaim(ch, kind)) return false;
  pl_socket_close(ch->socket);
  qzZibClearSlotFields(ch);
  qzZibSetKind(ch, QZ_ZIB_KIND_FREE);
  qzZibSlotUnclaim(ch);
  return true;
}

void qzZibClearSlotFields(qzZibChannel* ch) {
  static_assert(offsetof(qzZibChannel, kind) == 0, "the kind opens the slot");
  memset(reinterpret_cast<char*>(ch) + sizeof ch->kind, 0, sizeof *ch - sizeof ch->kind);
  ch->socket = PL_INVALID_SOCKET;
}

bool qzZibSlotClaim(qzZibChannel* ch, int32_t kind) {
  if (qzZibKindOf(ch) != kind) return false;
  claim_step(QZ_ZIB_CLAIM_SAW_KIND, ch);
  if (!take_claim(ch)) return false;
  claim_step(QZ_ZIB_CLAIM_TAKEN, ch);
  // The channel may have been closed between the look at its kind and the
  // claim; no open takes a claimed slot, so giving the claim back is safe.
  if (qzZibKindOf(ch) == kind) return true;
  qzZibAtomicStore(claim_of(ch), 0);
  return false;
}

void qzZibSlotUnclaim(qzZibChannel* ch) { qzZibAtomicStore(claim_of(ch), 0); }

bool qzZibSlotClaimed(const qzZibChannel* ch) { return qzZibAtomicLoad(claim_of(ch)) != 0; }

void qzZibSlotFree(qzZibChannel* ch) {
  qzZibTableLock();
  qzZibClearSlotFields(ch);
  qzZibSetKind(ch, QZ_ZIB_KIND_FREE);
  qzZibAtomicStore(claim_of(ch), 0);
  qzZibTableUnlock();
}

qzZibChannel* qzZIBgetFirstEmpty() {
  qzZibTableLock();
  qzZibChannel* found = nullptr;
  for (qzZibChannel& ch : qzZibChannelTable) {
    if (qzZibKindOf(&ch) != QZ_ZIB_KIND_FREE) continue;
    claim_step(QZ_ZIB_OPEN_SAW_FREE, &ch);
    // A close takes its claim without the table lock: only the
    // compare-and-swap tells whether the slot is still nobody's.
    if (take_claim(&ch)) {
      qzZibClearSlotFields(&ch);
      found = &ch;
      break;
    }
  }
  qzZibTableUnlock();
  return found;
}

pl_mutex* qzZibMutexCreate() {
  auto* mx = static_cast<pl_mutex*>(qzZibHeapAlloc(sizeof(pl_mutex)));
  if (mx == nullptr) return nullptr;
  if (!pl_mutex_init(mx, false)) {
    qzZibHeapFree(mx);
    return nullptr;
  }
  return mx;
}

void qzZibMutexClose(pl_mutex* mx) {
  if (mx == nullptr) return;
  pl_mutex_destroy(mx);
  qzZibHeapFree(mx);
}

qzZibChannel* qzZIBcreateSocket(const pl_sockaddr4* server, int32_t kind, int* socket_error) {
  qzZibTableLock();
  qzZibChannel* ch = qzZIBgetFirstEmpty();
  if (ch == nullptr) {
    qzZibLogPrint("ERROR in qzZIBcreateSocket: qzZIBgetFirstEmpty failed\n");
    qzZibTableUnlock();
    return nullptr;
  }
  qzZibSetKind(ch, kind);
  qzZibTableUnlock();
  ch->info.size = sizeof(qzZibResultInfo);
  memcpy(&ch->server, server, sizeof ch->server);
  // Every exchange on the channel waits for this mutex: without it there is
  // no channel.
  ch->io_mutex = qzZibMutexCreate();
  if (ch->io_mutex == nullptr) {
    qzZibCloseSocket(ch, nullptr);
    return nullptr;
  }
  ch->socket = pl_socket_tcp4();
  // A socket that could not be made fails the connect with its own error.
  if (pl_socket_connect(ch->socket, &ch->server) != 0) {
    const int err = pl_socket_error();
    qzZibLogPrint("ERROR in qzZIBcreateSocket: connection failed\n");
    if (socket_error) *socket_error = err;
    qzZibCloseSocket(ch, nullptr);
    return nullptr;
  }
  ch->plugin[0] = nullptr;
  ch->plugin[1] = nullptr;
  const uint32_t needed = qzZibGetHostName(nullptr, 0);
  ch->host_name = static_cast<char*>(qzZibHeapAlloc(needed));
  if (ch->host_name) {
    qzZibGetHostName(ch->host_name, needed);
    // The name may have changed (or been refused) since its length was
    // asked; the text ends inside its block whatever the second call gave.
    ch->host_name[needed - 1] = '\0';
  }
  return ch;
}

void qzZibCloseSocket(qzZibChannel* ch, int* socket_error) {
  if (ch == nullptr) return;
  if (pl_socket_shutdown(ch->socket) != 0 && socket_error) *socket_error = pl_socket_error();
  pl_socket_close(ch->socket);
  ch->socket = PL_INVALID_SOCKET;
  qzZibReleasePlugins(ch);
  if (ch->host_name) qzZibHeapFree(ch->host_name);
  ch->host_name = nullptr;
  if (ch->io_mutex) {
    pl_mutex_release(ch->io_mutex);
    qzZibMutexClose(ch->io_mutex);
    ch->io_mutex = nullptr;
  }
  memset(&ch->server, 0, sizeof ch->server);
  if (qzZibChannelSlot(ch) != nullptr) {
    // A slot of the table: free for the next open once its kind is 0.
    qzZibTableLock();
    qzZibSetKind(ch, QZ_ZIB_KIND_FREE);
    qzZibAtomicStore(claim_of(ch), 0);
    qzZibTableUnlock();
  } else {
    qzZibSetKind(ch, QZ_ZIB_KIND_FREE);
  }
}

void qzZibReleasePlugins(qzZibChannel* ch) {
  // Slots 2 to 7 are never used by a conversion and stay as they are.
  for (int i = 0; i < 2; ++i) {
    qzZibPluginRelease(ch->plugin[i]);
    ch->plugin[i] = nullptr;
  }
}

uint32_t qzZibListStsEvents(pl_sock_event** out) {
  qzZibTableLock();
  uint32_t count = 0;
  for (const qzZibChannel& ch : qzZibChannelTable) {
    if (qzZibKindOf(&ch) == QZ_ZIB_KIND_STATUS && ch.started == 1) out[count++] = ch.sts.network_event;
  }
  qzZibTableUnlock();
  return count;
}

qzZibChannel* qzZibFindStsChannel(const pl_sock_event* ev) {
  for (qzZibChannel& ch : qzZibChannelTable) {
    if (qzZibKindOf(&ch) == QZ_ZIB_KIND_STATUS && ch.sts.network_event == ev) return &ch;
  }
  return nullptr;
}
