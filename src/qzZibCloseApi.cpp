// Closing a channel by its kind, and the debug switch that turns a channel's
// slot-1 conversions off. Neither close takes the API lock or the table lock.
#include <cstdint>

#include "qzZibAsyncTask.h"
#include "qzZibChannelTable.h"
#include "qzZibClientApi.h"
#include "qzZibLibLog.h"
#include "qzZibLibMain.h"
#include "qzZibSyncChannel.h"

namespace {

void* const kFailed = reinterpret_cast<void*>(-1);
constexpr uint32_t kInvalidHandle = 0xFFFC;
constexpr uint32_t kNotConvertExternal = 0x10000000;

// 1 for a slot that holds no channel of a kind that can be closed.
uint32_t close_by_kind(qzZibChannel* ch) {
  // A forked child only lets go of what it inherited, also in an
  // application's fork handler that runs before the library's.
  if (qzZibForkedChildByPid()) return qzZibSlotLetGo(ch) ? 0 : 1;
  int socket_error = 0;
  switch (qzZibKindOf(ch)) {
    case QZ_ZIB_KIND_STATUS:
      return qzZIBcloseAsync(ch, &socket_error);
    case QZ_ZIB_KIND_COMMAND:
      return qzZIBcloseSync(ch, &socket_error);
    default:
      return 1;
  }
}

}  // namespace

QZ_ZIB_API uint32_t qzZIBcloseChannel(void* handle) {
  qzZibLogPrint("QELM close reqest (qzZIBcloseChannel) socket = %p\n", handle);
  qzZibChannel* ch = static_cast<qzZibChannel*>(handle);
  if (qzZibTableSlot(ch) == nullptr) return kInvalidHandle;
  return close_by_kind(ch);
}

QZ_ZIB_API uint32_t qzZIBcloseChannelEx(void* handle) {
  if (handle == kFailed) return 1;
  qzZibLogPrint("QELM close reqest (qzZIBcloseChannelEx) socket = %p\n", handle);
  qzZibChannel* ch = static_cast<qzZibChannel*>(handle);
  if (qzZibTableSlot(ch) == nullptr) return 1;
  return close_by_kind(ch) & 0xFFFF;
}

// Any slot takes the flag, a free one too (the next open clears it); only a
// handle that is no slot is refused, without touching memory.
QZ_ZIB_API int qzZIBdbgNotConvertExternal(void* handle) {
  qzZibChannel* ch = static_cast<qzZibChannel*>(handle);
  if (qzZibChannelSlot(ch) == nullptr) return 0;
  qzZibTableLock();
  qzZibAtomicOr(&ch->flags, kNotConvertExternal);
  qzZibTableUnlock();
  return 1;
}
