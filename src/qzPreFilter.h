// The command pre-filter that the send exports run inside the API lock:
// 1 when it handled the command itself, 0 when the command passes.
#pragma once
#include <cstdint>

#include "qzZibChannelTable.h"
#include "qzZibClientApi.h"

uint16_t qzPreFilterSyncSend(qzZibChannel* channel, void* command, uint32_t length, void** reply,
                             uint32_t reply_size, uint32_t* reply_length);
uint16_t qzPreFilterSyncSendEx(qzZibChannel* channel, void* command, uint32_t length, void** reply,
                               uint32_t reply_size, uint32_t* reply_length, qzZibResultInfo* info);
uint16_t qzPreFilterSendCmd(qzZibChannel* channel, void* command, uint32_t length);
uint16_t qzPreFilterSendCmdEx(qzZibChannel* channel, void* command, uint32_t length, qzZibResultInfo* info);
