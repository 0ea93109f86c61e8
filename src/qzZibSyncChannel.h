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
uint32_t qzZIBcloseSync(qzZibChannel* channel, int* socket_error);

int qzZibCloseAllCmdChannels();
void qzZibCloseAllCmd();
