// The command channel exports: each checks what it is given, then calls the
// internal routine. Misuse that would crash the library is refused with 1
// and nothing queued: a NULL or too short command before anything is locked,
// a handle that is not a channel slot by the queueing, which logs it; a
// handle of -1 is answered at once. On a channel that is out of step every
// send fails at once as a broken connection, before the API lock and the
// pre-filter, so nothing is queued or made up for it; the sync sends free
// the command then, the send-only exports leave it the caller's.
#include <cstdint>

#include "qzPreFilter.h"
#include "qzZibApiLock.h"
#include "qzZibChannelTable.h"
#include "qzZibClientApi.h"
#include "qzZibLibLog.h"
#include "qzZibDriverResult.h"
#include "qzZibSyncChannel.h"
#include "qzZibSyncTask.h"

namespace {

void* const kFailed = reinterpret_cast<void*>(-1);

void* logged_result(qzZibChannel* ch) {
  void* handle = ch != nullptr ? static_cast<void*>(ch) : kFailed;
  qzZibLogPrint("result = %p\n", handle);
  return handle;
}

// The channel, when the handle is a slot and the command can be handed on
// (a reply it expects must be able to reach the caller).
qzZibChannel* sendable(void* handle, const void* command, uint32_t length, bool waits) {
  qzZibChannel* ch = static_cast<qzZibChannel*>(handle);
  if (qzZibChannelSlot(ch) == nullptr || !qzZibCmdArgsValid(command, length)) return nullptr;
  if (waits && qzZibCmdAwaitsUnreachableReply(ch, command, length)) return nullptr;
  return ch;
}

// A handle that is no channel slot is not refused here: the queueing refuses
// it, touching nothing, and logs that it was given no channel.
bool refuses_at_once(void* handle, const void* command, uint32_t length, bool waits) {
  return qzZibChannelSlot(handle) != nullptr && sendable(handle, command, length, waits) == nullptr;
}

// The pre-filter and then the routine, under the API lock.
template <typename Filter, typename Send>
uint32_t under_api_lock(Filter filter, Send send, bool log_filtered) {
  qzZIBLockApi();
  if (filter() == 1) {
    if (log_filtered) qzZibLogPrint("QELM send request has been filtered\n");
    qzZIBReleaseApi();
    return 1;
  }
  uint32_t rc = send();
  qzZIBReleaseApi();
  return rc;
}

// A sync send refused at once on an out-of-step channel takes its command,
// as the queueing does (see qzZIBsyncSendQelmMessage); 0 when in step.
uint32_t sync_refused_out_of_step(qzZibChannel* ch, void* command, qzZibResultInfo* info) {
  uint32_t rc = qzZibCmdRefusedOutOfStep(ch, info);
  if (rc != 0) qzZIBdeallocQelmMsg(command);
  return rc;
}

uint32_t refused(qzZibResultInfo* info) {
  qzZibInfoSetValue(info, 2, 1);
  return 1;
}

}  // namespace

QZ_ZIB_API void* qzZIBopenCmdChannel(const qzZibOpenParam* param) {
  qzZibLogPrint("QELM open request (qzZIBopenCmdChannel)\n");
  return logged_result(qzZIBopenCmd(param));
}

QZ_ZIB_API void* qzZIBopenCmdChannelEx(qzZibOpenParamEx* param) {
  qzZibLogPrint("QELM open request (qzZIBopenCmdChannelEx)\n");
  return logged_result(qzZIBopenCmdEx(param));
}

QZ_ZIB_API void* qzZIBopenCmdChannelExDB(qzZibOpenParamEx* param) {
  qzZibChannel* ch = qzZIBopenCmdEx(param);
  return ch != nullptr ? static_cast<void*>(ch) : kFailed;
}

QZ_ZIB_API void* qzZIBopenCmdChannelML(const qzZibOpenParam* param) {
  qzZibLogPrint("QELM open request (qzZIBopenCmdChannelML)\n");
  return logged_result(qzZIBopenCmdML(param));
}

QZ_ZIB_API uint32_t qzZIBsyncSendQelmMsg(void* handle, void* command, uint32_t length, void** reply,
                                         uint32_t reply_size, uint32_t* reply_length) {
  if (handle == kFailed) return 0;
  if (refuses_at_once(handle, command, length, true)) return 1;
  qzZibChannel* ch = static_cast<qzZibChannel*>(handle);
  if (uint32_t rc = sync_refused_out_of_step(ch, command, nullptr)) return rc;
  return under_api_lock([&] { return qzPreFilterSyncSend(ch, command, length, reply, reply_size, reply_length); },
                     [&] { return qzZIBsyncSendQelmMessage(ch, command, length, reply, reply_size, reply_length); },
                     true);
}

QZ_ZIB_API uint32_t qzZIBsyncSendQelmMsgEx(void* handle, void* command, uint32_t length, void** reply,
                                           uint32_t reply_size, uint32_t* reply_length, qzZibResultInfo* info) {
  if (handle == kFailed) return 0;
  if (refuses_at_once(handle, command, length, true)) return refused(info);
  qzZibChannel* ch = static_cast<qzZibChannel*>(handle);
  if (uint32_t rc = sync_refused_out_of_step(ch, command, info)) return rc;
  return under_api_lock(
      [&] { return qzPreFilterSyncSendEx(ch, command, length, reply, reply_size, reply_length, info); },
      [&] { return qzZIBsyncSendQelmMessageEx(ch, command, length, reply, reply_size, reply_length, info); },
      false);
}

QZ_ZIB_API uint32_t qzZIBsyncSendQelmMsgML(void* handle, void* command, uint32_t length, void** reply,
                                           uint32_t reply_size, uint32_t* reply_length) {
  if (handle == kFailed) return 1;
  if (refuses_at_once(handle, command, length, true)) return 1;
  qzZibChannel* ch = static_cast<qzZibChannel*>(handle);
  if (uint32_t rc = sync_refused_out_of_step(ch, command, nullptr)) return rc;
  return under_api_lock([] { return 0; },
                     [&] { return qzZIBsyncSendQelmMessage(ch, command, length, reply, reply_size, reply_length); },
                     false);
}

QZ_ZIB_API uint32_t qzZIBsendQelmCmd(void* handle, void* command, uint32_t length) {
  if (handle == kFailed) return 0;
  if (refuses_at_once(handle, command, length, false)) return 1;
  qzZibChannel* ch = static_cast<qzZibChannel*>(handle);
  if (uint32_t rc = qzZibCmdRefusedOutOfStep(ch, nullptr)) return rc;
  return under_api_lock([&] { return qzPreFilterSendCmd(ch, command, length); },
                     [&] { return qzZIBsendQelmCommand(ch, command, length); }, false);
}

QZ_ZIB_API uint32_t qzZIBsendQelmCmdEx(void* handle, void* command, uint32_t length, qzZibResultInfo* info) {
  if (handle == kFailed) return 0;
  if (refuses_at_once(handle, command, length, false)) return refused(info);
  qzZibChannel* ch = static_cast<qzZibChannel*>(handle);
  if (uint32_t rc = qzZibCmdRefusedOutOfStep(ch, info)) return rc;
  return under_api_lock([&] { return qzPreFilterSendCmdEx(ch, command, length, info); },
                     [&] { return qzZIBsendQelmCommandEx(ch, command, length, info); }, false);
}

QZ_ZIB_API uint32_t qzZIBrecvQelmRsp(void* handle, void** reply, uint32_t reply_size, uint32_t* reply_length) {
  if (handle == kFailed) return 0;
  qzZibChannel* ch = static_cast<qzZibChannel*>(handle);
  if (qzZibChannelSlot(ch) == nullptr) return 1;
  return under_api_lock([] { return 0; }, [&] { return qzZIBrecvQelmResponse(ch, reply, reply_size, reply_length); },
                     false);
}

QZ_ZIB_API uint32_t qzZIBrecvQelmRspEx(void* handle, void** reply, uint32_t reply_size, uint32_t* reply_length,
                                       qzZibResultInfo* info) {
  if (handle == kFailed) return 0;
  qzZibChannel* ch = static_cast<qzZibChannel*>(handle);
  if (qzZibChannelSlot(ch) == nullptr) return refused(info);
  return under_api_lock([] { return 0; },
                     [&] { return qzZIBrecvQelmResponseEx(ch, reply, reply_size, reply_length, info); }, false);
}
