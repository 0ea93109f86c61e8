// The command pre-filter that the send exports run inside the API lock. It
// handles three commands itself and sends what they need on the same
// channel: a reboot becomes a service start and a reboot with the
// confirmation code, a stop of the user maintenance group also stops the
// listed print jobs, and a date-time setting gets a fixed daylight-saving
// rule. Each entry gives 1 when it handled the command (and freed it), 0
// when the command passes untouched.
#pragma once
#include <cstdint>

#include "qzZibChannelTable.h"
#include "qzZibClientApi.h"

uint16_t qzPreFilterSyncSend(qzZibChannel* channel, void* command, uint32_t length, void** reply,
                             uint32_t reply_size, uint32_t* reply_length);
// The result info is not used.
uint16_t qzPreFilterSyncSendEx(qzZibChannel* channel, void* command, uint32_t length, void** reply,
                               uint32_t reply_size, uint32_t* reply_length, qzZibResultInfo* info);
uint16_t qzPreFilterSendCmd(qzZibChannel* channel, void* command, uint32_t length);
uint16_t qzPreFilterSendCmdEx(qzZibChannel* channel, void* command, uint32_t length, qzZibResultInfo* info);

// The one process-wide slot of the command being handled, filled just before
// its handler runs and emptied just after. The API lock keeps it to one
// command at a time; a caller whose wait for that lock timed out can still
// overlap another handling, and then each handling frees only the copy it
// saved itself.
struct qzPreFilterSavedCommand {
  void* message;  // message memory; NULL when empty
  uint32_t length;
  qzZibChannel* channel;
};

// A copy of the saved command that the caller owns and frees with
// qzZIBdeallocQelmMsg, made under the slot's lock, so it stays valid whatever
// the handling that saved the command does meanwhile. All fields are 0 when
// the slot is empty or the copy cannot be had.
qzPreFilterSavedCommand getOriginalCommand();
