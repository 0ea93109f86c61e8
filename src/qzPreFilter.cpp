#include "qzPreFilter.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "pl_sys.h"
#include "qzPreFilterTemplates.h"
#include "qzZibEngineFamily.h"
#include "qzZibLibLog.h"
#include "qzZibSyncTask.h"

namespace {

using qzPreFilterSyncHandler = uint16_t (*)(qzZibChannel* channel, void** reply, uint32_t reply_size,
                                            uint32_t* reply_length);
using qzPreFilterCmdHandler = uint16_t (*)(qzZibChannel* channel);

template <typename Handler>
struct qzPreFilterEntry {
  uint16_t func_id;  // compared with the command's first two words, host order
  uint16_t cmd_id;
  Handler handler;
};

constexpr uint32_t QZ_PAUSE_AFTER_SEND_MS = 30;
constexpr const char* QZ_OLD_REBOOT_ENV = "ZIB_USE_OLDREBOOT";

// Guards the saved slot; held only to fill, empty or copy it.
pthread_mutex_t qzPreFilterSavedLock = PTHREAD_MUTEX_INITIALIZER;
qzPreFilterSavedCommand qzPreFilterSaved;

// Saves a copy of the command in the slot and gives that copy, which belongs
// to the calling handling (NULL when it cannot be had: the handlers then see
// an empty slot). A copy that another handling left in the slot stays that
// handling's to free.
void* saveOriginalCommand(qzZibChannel* channel, const void* command, uint32_t length) {
  void* copy = qzZIBallocQelmMsg(length);
  if (copy == nullptr) return nullptr;
  memcpy(copy, command, length);
  pthread_mutex_lock(&qzPreFilterSavedLock);
  qzPreFilterSaved = {copy, length, channel};
  pthread_mutex_unlock(&qzPreFilterSavedLock);
  return copy;
}

// Empties the slot when it still holds own, the calling handling's copy, and
// frees that copy; the copy of an overlapping handling is left alone.
void clearOriginalCommand(void* own) {
  if (own == nullptr) return;
  pthread_mutex_lock(&qzPreFilterSavedLock);
  if (qzPreFilterSaved.message == own) qzPreFilterSaved = {};
  pthread_mutex_unlock(&qzPreFilterSavedLock);
  qzZIBdeallocQelmMsg(own);
}

// A handler's copy of the saved command, freed when it goes.
struct saved_copy : qzPreFilterSavedCommand {
  saved_copy() : qzPreFilterSavedCommand(getOriginalCommand()) {}
  ~saved_copy() { qzZIBdeallocQelmMsg(message); }
  saved_copy(const saved_copy&) = delete;
  saved_copy& operator=(const saved_copy&) = delete;
};

bool engine_keeps_old_commands() { return qzZibEngineIsLantrix() || qzZibEngineIsVosanto(); }

// Set only when it is exactly "YES"; read anew for every reboot command.
bool use_old_reboot() {
  const char* value = pl_getenv(QZ_OLD_REBOOT_ENV);
  return value != nullptr && strcmp(value, "YES") == 0;
}

void pause_after_send() { std::this_thread::sleep_for(std::chrono::milliseconds(QZ_PAUSE_AFTER_SEND_MS)); }

// Sends a copy of command and waits for its reply; copies at most expected
// bytes of it, never more than it holds, into output. Gives output, or NULL
// when no reply came (output untouched). The reply is filed under a receiver
// of the pre-filter's own, so the wait never takes a reply that the
// application's thread left for its own receives.
uint8_t* sendCommandWaitReply(qzZibChannel* channel, const void* command, uint32_t length, uint32_t expected,
                              uint8_t* output) {
  void* copy = qzZIBallocQelmMsg(length);
  if (copy == nullptr) return nullptr;
  memcpy(copy, command, length);
  void* reply = nullptr;
  uint32_t reply_length = 0;
  qzZibSyncSendFor(qzZibOwnReceiver(), channel, copy, length, &reply, expected, &reply_length);
  pause_after_send();
  if (reply == nullptr) return nullptr;
  uint32_t n = std::min(expected, reply_length);
  if (n != 0) memcpy(output, reply, n);
  if (reply_length != expected) {
    const auto* c = static_cast<const uint8_t*>(command);
    qzZibLogPrint("[warning] actual response length [%d] is different from expected length [%d]\nfuncID=%x cmdID=%x\n",
                  static_cast<int>(reply_length), static_cast<int>(expected), qzPfGet16(c), qzPfGet16(c + 2));
  }
  qzZIBdeallocQelmMsg(reply);
  return output;
}

// Nobody waits for the reply, but the command asks for one and the
// controller may answer it: the send task reads that reply and drops it, so
// it never reaches the application's next wait on this thread.
void sendCommandNoReply(qzZibChannel* channel, const void* command, uint32_t length) {
  void* copy = qzZIBallocQelmMsg(length);
  if (copy == nullptr) return;
  memcpy(copy, command, length);
  qzZibResultInfo info{};
  info.size = sizeof info;
  // A command that was not queued is still ours.
  if (qzZibSendCommandDroppingReply(channel, copy, length, &info) != 0) qzZIBdeallocQelmMsg(copy);
}

void sendRebootCommand(qzZibChannel* channel) {
  uint8_t answer[QZ_MADE_UP_REPLY_SIZE];
  sendCommandWaitReply(channel, qzRebootTemplate.data(), QZ_REBOOT_SIZE, sizeof answer, answer);
}

void sendRebootCommandNoReply(qzZibChannel* channel) {
  sendCommandNoReply(channel, qzRebootTemplate.data(), QZ_REBOOT_SIZE);
}

void sendServiceStart(qzZibChannel* channel) {
  uint8_t answer[QZ_SERVSTART_REPLY_SIZE] = {};
  sendCommandWaitReply(channel, qzServiceStartTemplate.data(), QZ_SERVSTART_SIZE, sizeof answer, answer);
  qzZibLogPrint("reboot response = %x\n", qzPfGet16(answer + 18));
}

// Hands a reply to the caller's out-parameters; a reply that has nowhere to
// go is freed.
void give_reply(void** reply, uint32_t* reply_length, void* message, uint32_t length) {
  if (reply == nullptr) {
    qzZIBdeallocQelmMsg(message);
    return;
  }
  *reply = message;
  if (reply_length != nullptr) *reply_length = message != nullptr ? length : 0;
}

uint16_t give_made_up_reply(void** reply, uint32_t* reply_length, uint16_t func_id, uint16_t cmd_id,
                            uint32_t buffer_size) {
  give_reply(reply, reply_length, qzPreFilterMakeReply(func_id, cmd_id, buffer_size), QZ_MADE_UP_REPLY_SIZE);
  return 1;
}

void clear_reply_length(uint32_t* reply_length) {
  if (reply_length != nullptr) *reply_length = 0;
}

void log_engine_keeps_command() { qzZibLogPrint("Engine model is Taupel or Vint. So I do not replace the command.\n"); }

uint16_t sendOldRebootCommand(qzZibChannel* channel, void** reply, uint32_t, uint32_t* reply_length) {
  bool old_reboot = use_old_reboot();
  clear_reply_length(reply_length);
  if (old_reboot) return 0;
  qzZibLogPrint("send rreboot command() but K582 never reply. So, I create the reply\n");
  sendRebootCommandNoReply(channel);
  return give_made_up_reply(reply, reply_length, QZ_FUNC_CORE, QZ_TXCORE_REBOOT, QZ_MADE_UP_REPLY_SIZE);
}

// The part both reboot handlers share: 1 when the service start and the
// reboot with the confirmation code were sent, 0 when the command passes,
// -1 when the engine family takes the old reboot command.
int send_new_reboot(qzZibChannel* channel, bool old_reboot) {
  if (engine_keeps_old_commands()) {
    log_engine_keeps_command();
    return -1;
  }
  if (old_reboot) {
    qzZibLogPrint("does not replace reboot command()\n");
    return 0;
  }
  qzZibLogPrint("send new reboot command()\n");
  sendServiceStart(channel);
  sendRebootCommand(channel);
  return 1;
}

uint16_t replaceRebootCommand(qzZibChannel* channel, void** reply, uint32_t reply_size, uint32_t* reply_length) {
  bool old_reboot = use_old_reboot();
  qzZibLogPrint("send reboot command.\n");
  clear_reply_length(reply_length);
  int sent = send_new_reboot(channel, old_reboot);
  if (sent < 0) return sendOldRebootCommand(channel, reply, reply_size, reply_length);
  if (sent == 0) return 0;
  return give_made_up_reply(reply, reply_length, QZ_FUNC_CORE, QZ_TXCORE_REBOOT, reply_size);
}

uint16_t replaceRebootCommandNoReply(qzZibChannel* channel) {
  bool old_reboot = use_old_reboot();
  qzZibLogPrint("send reboot command.\n");
  return send_new_reboot(channel, old_reboot) > 0 ? 1 : 0;
}

void forwardOriginalCommand() {
  saved_copy saved;
  if (saved.message == nullptr) return;
  uint8_t answer[QZ_FORWARD_BUFFER_SIZE] = {};
  sendCommandWaitReply(saved.channel, saved.message, saved.length, QZ_FORWARD_REPLY_SIZE, answer);
}

void stopAllPrintJobs(qzZibChannel* channel) {
  // Zero-filled, so an inquiry without a reply lists no job.
  auto* list = static_cast<uint8_t*>(qzZIBallocQelmMsg(QZ_JOBLIST_REPLY_SIZE));
  if (list == nullptr) return;
  uint8_t inquiry[QZ_JOBLIST_INQ_SIZE];
  qzJobListInquiryBuild(inquiry);
  sendCommandWaitReply(channel, inquiry, sizeof inquiry, QZ_JOBLIST_REPLY_SIZE, list);
  qzZibLogPrint("get %d jobs in total %d jobs\n", static_cast<int>(qzPfGet32(list + QZ_JOBLIST_COUNT_AT)),
                static_cast<int>(qzPfGet32(list + QZ_JOBLIST_TOTAL_AT)));
  uint32_t count = qzJobListRecordCount(list);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* job = list + QZ_JOBLIST_RECORDS_AT + i * QZ_JOBLIST_RECORD_SIZE;
    char name[QZ_JOB_NAME_SIZE + 1] = {};
    memcpy(name, job + QZ_JOB_NAME_AT, QZ_JOB_NAME_SIZE);
    qzZibLogPrint("JOB ID = %d JOB HANDLE = %x job name = %s status = %x total up time = %d\n",
                  qzPfGet32(job + QZ_JOB_ID_AT) & 0xFFFF, qzPfGet32(job + QZ_JOB_HANDLE_AT), name,
                  qzPfGet16(job + QZ_JOB_STATUS_AT), qzPfGet16(job + QZ_JOB_UPTIME_AT) / 256);
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* job = list + QZ_JOBLIST_RECORDS_AT + i * QZ_JOBLIST_RECORD_SIZE;
    uint32_t id = qzPfGet32(job + QZ_JOB_ID_AT) & 0xFFFF;
    uint32_t handle = qzPfGet32(job + QZ_JOB_HANDLE_AT);
    uint16_t status = qzPfGet16(job + QZ_JOB_STATUS_AT);
    uint8_t stop[QZ_STOPJOB_SIZE];
    qzStopJobBuild(stop, id, handle);
    qzZibLogPrint("stop JOB ID = %d JOB HANDLE = %x status = %d\n", id, handle, status);
    if (status == 6 || status == 9) {
      uint8_t answer[QZ_STOPJOB_REPLY_SIZE];
      sendCommandWaitReply(channel, stop, sizeof stop, sizeof answer, answer);
    }
  }
  qzZIBdeallocQelmMsg(list);
}

uint16_t cancelRunningPrintJob(qzZibChannel* channel, void** reply, uint32_t reply_size, uint32_t* reply_length) {
  clear_reply_length(reply_length);
  if (engine_keeps_old_commands()) {
    log_engine_keeps_command();
    return 0;
  }
  forwardOriginalCommand();
  qzZibLogPrint("cancelRunningPrintJob()\n");
  stopAllPrintJobs(channel);
  return give_made_up_reply(reply, reply_length, QZ_FUNC_USER, QZ_TXUSER_STOP, reply_size);
}

uint16_t overwriteTimezone(qzZibChannel*, void** reply, uint32_t reply_size, uint32_t* reply_length) {
  saved_copy saved;
  if (saved.message == nullptr) {
    qzZibLogPrint("ERROR!! bug bug\n");
    return 0;
  }
  const auto* command = static_cast<const uint8_t*>(saved.message);
  if (saved.length < QZ_DATETIME_ITEM_AT + 4 || qzPfGet16(command + QZ_DATETIME_ITEM_AT) != 2 ||
      qzPfGet16(command + QZ_DATETIME_ITEM_AT + 2) != 2)
    return 0;
  qzZibLogPrint("command is date time set\n");
  bool lantrix = qzZibEngineIsLantrix() != 0;
  uint32_t block_at = lantrix ? QZ_DATETIME_BLOCK_AT_LANTRIX : QZ_DATETIME_BLOCK_AT;
  // A command too short to hold the whole text block is sent as it is.
  if (saved.length < block_at + QZ_DATETIME_BLOCK_SIZE) return 0;
  uint8_t block[QZ_DATETIME_BLOCK_SIZE];
  memcpy(block, command + block_at, sizeof block);
  if (qzPfGet16(block + QZ_TIMEZONE_FIELD_AT + QZ_TIMEZONE_TEXT_MAX) != 0) return 0;
  int dst_at = qzTimezoneMatch(block + QZ_TIMEZONE_FIELD_AT);
  if (dst_at < 0) return 0;

  uint8_t answer[QZ_TIMEZONE_REPLY_SIZE] = {};
  auto* copy = static_cast<uint8_t*>(qzZIBallocQelmMsg(saved.length));
  if (copy != nullptr) {
    memcpy(copy, command, saved.length);
    uint8_t* field = copy + block_at + QZ_TIMEZONE_FIELD_AT;
    qzTimezoneWriteRule(field, static_cast<uint32_t>(dst_at));
    char zone[QZ_TIMEZONE_FIELD_SIZE + 1] = {};
    memcpy(zone, field, QZ_TIMEZONE_FIELD_SIZE);
    if (lantrix)
      qzZibLogPrint("timezone overwite result (taupel) = %s\n", zone);
    else
      qzZibLogPrint("timezone overwite result = %s\n", zone);
    sendCommandWaitReply(saved.channel, copy, saved.length, sizeof answer, answer);
    qzZIBdeallocQelmMsg(copy);
  }
  auto* out = static_cast<uint8_t*>(qzZIBallocQelmMsg(std::max(reply_size, QZ_TIMEZONE_REPLY_SIZE)));
  if (out != nullptr) memcpy(out, answer, sizeof answer);
  give_reply(reply, reply_length, out, QZ_TIMEZONE_REPLY_SIZE);
  return 1;
}

constexpr qzPreFilterEntry<qzPreFilterSyncHandler> qzPreFilterSyncTable[] = {
    {QZ_FUNC_CORE, QZ_TXCORE_REBOOT, replaceRebootCommand},
    {QZ_FUNC_USER, QZ_TXUSER_STOP, cancelRunningPrintJob},
    {QZ_FUNC_CORE, QZ_TXCORE_USERSET, overwriteTimezone},
};

constexpr qzPreFilterEntry<qzPreFilterCmdHandler> qzPreFilterCmdTable[] = {
    {QZ_FUNC_CORE, QZ_TXCORE_REBOOT, replaceRebootCommandNoReply},
};

// The handlers wait for the replies of what they send, so they need an open
// command channel whose replies come back to the waiting thread rather than
// to a callback. On any other channel a handled command would be answered
// with a made-up success although nothing was sent; it passes instead, and
// the export reports what becomes of it.
bool can_carry_replacements(qzZibChannel* channel) {
  qzZibCmdSync* sync = qzZibCmdSyncAcquire(channel);
  if (sync == nullptr) return false;
  bool queued_replies = channel->callback_mode == 0;
  qzZibCmdSyncRelease(sync);
  return queued_replies;
}

// Finds the command's row, runs its handler with the command saved, and frees
// the application's command when the handler handled it.
template <typename Handler, size_t N, typename Run>
uint16_t dispatch(const qzPreFilterEntry<Handler> (&table)[N], qzZibChannel* channel, void* command,
                  uint32_t length, Run run) {
  if (command == nullptr || length < 4) return 0;
  const auto* c = static_cast<const uint8_t*>(command);
  uint16_t func_id = qzPfGet16(c), cmd_id = qzPfGet16(c + 2);
  for (const auto& row : table) {
    if (row.func_id != func_id || row.cmd_id != cmd_id) continue;
    if (!can_carry_replacements(channel)) return 0;
    void* saved = saveOriginalCommand(channel, command, length);
    uint16_t result = run(row.handler);
    if (result == 1) qzZIBdeallocQelmMsg(command);
    clearOriginalCommand(saved);
    return result;
  }
  return 0;
}

}  // namespace

qzPreFilterSavedCommand getOriginalCommand() {
  qzPreFilterSavedCommand copy{};
  pthread_mutex_lock(&qzPreFilterSavedLock);
  void* message = qzPreFilterSaved.message != nullptr ? qzZIBallocQelmMsg(qzPreFilterSaved.length) : nullptr;
  if (message != nullptr) {
    memcpy(message, qzPreFilterSaved.message, qzPreFilterSaved.length);
    copy = {message, qzPreFilterSaved.length, qzPreFilterSaved.channel};
  }
  pthread_mutex_unlock(&qzPreFilterSavedLock);
  return copy;
}

uint16_t qzPreFilterSyncSend(qzZibChannel* channel, void* command, uint32_t length, void** reply,
                             uint32_t reply_size, uint32_t* reply_length) {
  return qzPreFilterSyncSendEx(channel, command, length, reply, reply_size, reply_length, nullptr);
}

uint16_t qzPreFilterSyncSendEx(qzZibChannel* channel, void* command, uint32_t length, void** reply,
                               uint32_t reply_size, uint32_t* reply_length, qzZibResultInfo*) {
  return dispatch(qzPreFilterSyncTable, channel, command, length, [&](qzPreFilterSyncHandler handler) {
    return handler(channel, reply, reply_size, reply_length);
  });
}

uint16_t qzPreFilterSendCmd(qzZibChannel* channel, void* command, uint32_t length) {
  return qzPreFilterSendCmdEx(channel, command, length, nullptr);
}

uint16_t qzPreFilterSendCmdEx(qzZibChannel* channel, void* command, uint32_t length, qzZibResultInfo*) {
  return dispatch(qzPreFilterCmdTable, channel, command, length,
                  [&](qzPreFilterCmdHandler handler) { return handler(channel); });
}
