// Status channels and the process-wide receive task: prepare (connect and
// set up), start (handshake, registration, arming), the task that waits on
// every started status channel and reads one chunk of its status stream per
// network event, delivery by callback or into the channel's queue, the queue
// receive and the close.
#pragma once
#include <cstdint>

#include "qzZibClientApi.h"

struct qzZibChannel;
struct pl_sock_event;

// One received status message or error notice (message NULL, length 0).
struct qzZibStsNode {
  void* message;  // message memory, handed to the application
  uint32_t length;
  uint32_t sequence;     // of the frame; for an error notice the last sequence
  qzZibResultInfo info;  // size 16, the channel's words, result = the node's flags
  qzZibStsNode* next;
};
static_assert(sizeof(qzZibStsNode) == 32, "qzZibStsNode is 32 bytes");

// The registration frame without filter item, and its first words.
constexpr uint32_t QZ_ZIB_STS_REGISTRATION_SIZE = 16;
constexpr uint32_t QZ_ZIB_STS_REGISTRATION_WORD0 = 0x00086601;  // status, registration, version 1
constexpr uint32_t QZ_ZIB_STS_REGISTRATION_BLOCK = 8;           // the items with tags 1 and 2

// Pause of the task after each handled event when ZIB_STSWAIT is unset.
constexpr uint32_t QZ_ZIB_STSWAIT_DEFAULT_MS = 5;

// ---- the receive task ----------------------------------------------------

// At load: the wake event, run flag 1, the task's thread.
void qzZibAsyncTaskStart();
// At unload: stops the task, shuts the receiving side of every status
// channel's socket down so that a read in progress ends at once (what it
// gives is dropped), waits for the task to end, also for a status callback
// that is running, and closes its handles. The library's code and resources
// stay until the task has left them. On the task itself nothing is waited for.
void qzZibAsyncTaskStop();
// Run flag 1, the task woken to rebuild its wait list, then 10 ms of sleep.
void qzZibAsyncTaskWake();
// The task routine: wake is the task's pl_wake_event. Returns 0 when the run
// flag is 0 or the task was terminated.
uint32_t qzZibAsyncTaskMain(void* wake);
// One network event of a status channel, under the channel's handling
// mutex (qzZibStsHandlingBegin): the table lock is taken only to find the
// channel, so no other channel's open, close or event waits for this one.
void qzZibStsReceiveEvent(pl_sock_event* ev);
// The handling mutex of a status channel's slot (re-entrant): held by the
// receive task across one event of the channel (read, conversion, callback)
// and by a close while it takes the channel out of the table, so a close
// waits only for its own channel's handling, and a close from the channel's
// own callback does not wait for itself.
void qzZibStsHandlingBegin(qzZibChannel* ch);
void qzZibStsHandlingEnd(qzZibChannel* ch);
// True from the start of the channel's close until its slot is free: a read
// that the close broke delivers nothing.
bool qzZibStsClosing(const qzZibChannel* ch);
// How many channels the slot has been set up for so far: a holder of the
// handling mutex that compares it before and after a call into the
// application (a trace callback) learns whether that call closed the
// channel, even when a new channel has taken the slot since.
uint32_t qzZibStsSetups(const qzZibChannel* ch);
// Milliseconds of ZIB_STSWAIT: 5 when unset or empty, else its leading
// decimal digits (none: 0, no pause).
uint32_t qzZibStsWaitTime();

// ---- delivery --------------------------------------------------------------

// Hands the node to the channel's callback (then frees it) or queues it;
// frees it when the channel is being closed or the library unloaded.
void qzZibStsDeliver(qzZibChannel* ch, qzZibStsNode* node);
// Appends the node at the tail of the channel's queue; the caller holds the
// queue mutex.
void qzZibStsQueueAppend(qzZibChannel* ch, qzZibStsNode* node);
// Wraps the node for its callback and runs it at once on this thread.
void qzZibStsCallbackJob(qzZibChannel* ch, qzZibStsNode* node);
struct qzZibStsJob;
void qzZibStsJobRun(qzZibStsJob* job);
void qzZibStsDispatch(qzZibStsJob* job);

// ---- channels ---------------------------------------------------------------

// The registration message of the channel with its filter tree, in a
// zero-filled block of the private heap that the caller frees; NULL when it
// cannot be had.
uint8_t* qzZibStsRegistration(const qzZibChannel* ch, uint32_t* length);

qzZibChannel* qzZIBprepareAsync(const qzZibOpenParam* param);
qzZibChannel* qzZIBprepareAsyncEx(qzZibOpenParamEx* param);
void qzZibAsyncChannelSetup(qzZibChannel* ch, const qzZibOpenParam* param);
void qzZibAsyncChannelSetupEx(qzZibChannel* ch, const qzZibOpenParamEx* param);
// (void*)-1 back untouched, NULL for NULL or a handle that is not a status
// channel, the handle when the start succeeded, NULL when it failed (the
// channel is then closed).
void* qzZIBstartAsync(void* handle);
void* qzZIBstartAsyncEx(void* handle);
// The start proper: 1 started, 0 failed.
int qzZibAsyncChannelInit(qzZibChannel* ch);
// Prepare then start: the handle, or (void*)-1.
void* qzZIBopenAsync(const qzZibOpenParam* param);
void* qzZIBopenAsyncEx(qzZibOpenParamEx* param);

// The queue receive: 0 a message, 0xFFFD an error notice, 1 refused.
uint32_t qzZIBrecvAsync(void* handle, void** message, uint32_t* length);
uint32_t qzZIBrecvAsyncEx(void* handle, void** message, uint32_t* length, qzZibResultInfo* info);
// At shut-down: wakes every queue receive that waits, which then returns 1.
void qzZibStsWakeReceivers();

// Closes a status channel: 0 closed, 1 when the handle is not one.
uint32_t qzZIBcloseAsync(void* handle, int* socket_error);
