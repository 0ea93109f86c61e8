// Opening and closing command channels: the set-up of a connected slot with
// its send task and handshake, the discard of a failed set-up, the close of
// one channel and of all of them at shut-down.
#pragma once
#include <cstdint>

#include "qzZibChannelTable.h"
#include "qzZibClientApi.h"

qzZibChannel* qzZIBopenCmd(const qzZibOpenParam* param);    // NULL on failure
qzZibChannel* qzZIBopenCmdML(const qzZibOpenParam* param);  // NULL on failure
qzZibChannel* qzZIBopenCmdEx(qzZibOpenParamEx* param);      // NULL on failure

int qzZibSyncChannelInitEx(qzZibChannel* channel, qzZibOpenParamEx* param);
void qzZibSyncChannelDiscard(qzZibChannel* channel);
// Frees the slot of a channel whose send task has ended (or is the caller,
// about to end), then releases what the channel held.
void qzZibSyncChannelRelease(qzZibChannel* channel, int* socket_error);
uint32_t qzZIBcloseSync(qzZibChannel* channel, int* socket_error);

// Around each call of a channel's trace callback (on its send task, on the
// receive task, or on the opening thread during the handshake): a send task
// inside one is marked, and the shut-down waits for it without bound.
void qzZibAppCallbackBegins(const qzZibChannel* channel);
void qzZibAppCallbackEnds(const qzZibChannel* channel);

// Shut-down: closes every command channel, each send task (or a close of
// the application that works on the channel meanwhile) waited for within
// QZ_ZIB_SEND_TASK_STOP_WAIT_MS, or for as long as the task is inside a
// trace callback, then waits for every reply thread to end.
// Returns how many channels were left because their task outlived the bound.
int qzZibCloseAllCmdChannels();
uint32_t qzZibCloseAllCmd();
