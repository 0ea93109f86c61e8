// Command channels: the send queue, the channel's send task, the reply list
// and the delivery of each reply to its waiting thread or to the callback.
#pragma once
#include <atomic>
#include <cstdint>

#include "pl_event.h"
#include "pl_mutex.h"
#include "qzZibChannelTable.h"
#include "qzZibClientApi.h"

struct qzZibInPlace;

// The sender of a command whose reply nobody waits for: thread ids are
// never 0.
constexpr uint32_t QZ_ZIB_NO_RECEIVER = 0;
// Thread ids stay below this bit, so a receiver with it set is never a
// thread of the application: the library files the replies of the commands
// that it sends on a thread's behalf under that thread's id with this bit.
constexpr uint32_t QZ_ZIB_OWN_RECEIVER_BIT = 0x80000000u;
// Thread ids stay below this bit too (the kernel's go up to 2^22): a sync
// send files its command under this bit and a count of its own, without
// the bit above, so its receiver is neither a thread's nor an own receiver.
constexpr uint32_t QZ_ZIB_SYNC_RECEIVER_BIT = 0x40000000u;
// The calling thread's receiver for the commands that the library sends
// itself: their waits take only their own replies, never one that the
// thread's own commands left for its receives.
uint32_t qzZibOwnReceiver();

// One command on its way out, and later its reply on its way back.
struct qzZibCmdNode {
  void* message;    // the command while queued; the reply once delivered
  uint32_t length;  // bytes of the message
  uint32_t sender;  // thread id of the thread that queued the command
  qzZibResultInfo info;
  qzZibCmdNode* next;
  qzZibCmdNode* previous;  // reply list only
};

// The locks and events of one command channel. They live apart from the
// slot and are counted, so that a thread still waiting on them when the
// channel is closed (and its slot cleared or reused) wakes on live objects
// and sees that the channel is gone.
struct qzZibCmdSync {
  pl_mutex queue_mutex;  // guards the send queue
  pl_mutex reply_mutex;  // guards the reply list
  pl_event send_event;   // manual reset: wakes the send task
  pl_event reply_event;  // manual reset: wakes threads waiting for replies
  uint32_t refs;
  bool closed;  // set under both mutexes by the close
  bool release_at_exit;  // closed from the send task itself, which then releases the channel
  // Set by the send task once an exchange failed after its request began
  // to go out, never cleared; the connection is shut down then. The send
  // and receive exports read it too.
  std::atomic<bool> out_of_step;
  // Commands queued and not yet done with by the send task (sent, failed
  // or dropped, their replies listed or handed to a callback thread).
  std::atomic<uint32_t> commands_owed;
};

qzZibCmdSync* qzZibCmdSyncCreate();
// Points the slot's send-queue mutex, reply mutex and events into sync.
void qzZibCmdSyncAttach(qzZibChannel* channel, qzZibCmdSync* sync);
// The sync record whose members the slot points at; NULL when none.
qzZibCmdSync* qzZibCmdSyncOf(const qzZibChannel* channel);
// A counted reference to the sync record of an open command channel, or
// NULL when the handle is not one; give it back with qzZibCmdSyncRelease.
qzZibCmdSync* qzZibCmdSyncAcquire(qzZibChannel* channel);
void qzZibCmdSyncRelease(qzZibCmdSync* sync);
// Marks the channel closed for senders and waiters and wakes the waiters.
void qzZibCmdSyncMarkClosed(qzZibCmdSync* sync);
// At shut-down: wakes every thread that waits for a reply of an open
// command channel, which then gets none.
void qzZibCmdWakeReceivers();
// Frees a command channel's slot under the same lock that acquirers take,
// after copying it to copy; no new reference can be had from then on.
void qzZibCmdSlotDetach(qzZibChannel* channel, qzZibChannel* copy);

// Frees every node of the send queue and the reply list of a channel (a
// detached copy) together with the messages they hold.
void qzZibCmdFreeQueues(qzZibChannel* copy);

void qzZibSyncTaskMain(void* channel);

// A command of at least a message header.
bool qzZibCmdArgsValid(const void* command, uint32_t length);
// A command that expects a reply on a callback channel: its reply goes to
// the callback, so a wait for it would last for ever.
bool qzZibCmdAwaitsUnreachableReply(qzZibChannel* channel, const void* command, uint32_t length);

// The sync sends file the command under a receiver drawn for this send
// alone and wait for the reply filed under it: they never take a reply that
// the thread's send-only commands left for its receives, nor one left over
// from an earlier sync send (of this thread or of an ended thread that had
// its id). On an out-of-step channel they fail as a broken connection and
// free the command, as they do for one that failed there after it was
// queued; the send-only routines leave a refused command the caller's.
uint16_t qzZIBsyncSendQelmMessage(qzZibChannel* channel, void* command, uint32_t length, void** reply,
                                  uint32_t reply_size, uint32_t* reply_length);
uint16_t qzZIBsyncSendQelmMessageEx(qzZibChannel* channel, void* command, uint32_t length, void** reply,
                                    uint32_t reply_size, uint32_t* reply_length, qzZibResultInfo* info);
// qzZIBsyncSendQelmMessage with the reply filed under and waited for by
// receiver instead of one drawn for the send.
uint16_t qzZibSyncSendFor(uint32_t receiver, qzZibChannel* channel, void* command, uint32_t length, void** reply,
                          uint32_t reply_size, uint32_t* reply_length);
// 0 while the channel is in step (or no command channel). Once it is out of
// step: the code of a broken connection, with info's channel, result flag
// and socket error set as for a command that failed on it; nothing is to
// be queued then.
uint16_t qzZibCmdRefusedOutOfStep(qzZibChannel* channel, qzZibResultInfo* info);
uint16_t qzZIBsendQelmCommand(qzZibChannel* channel, void* command, uint32_t length);
uint16_t qzZIBsendQelmCommandEx(qzZibChannel* channel, void* command, uint32_t length, qzZibResultInfo* info);
// Like qzZIBsendQelmCommandEx, but the reply that the command provokes (or
// the failure of its receive, bounded by the channel's receive time-out) is
// read by the send task and freed, so it never reaches a waiting thread or
// the callback.
uint16_t qzZibSendCommandDroppingReply(qzZibChannel* channel, void* command, uint32_t length,
                                       qzZibResultInfo* info);
uint16_t qzZIBrecvQelmResponse(qzZibChannel* channel, void** reply, uint32_t reply_size, uint32_t* reply_length);
uint16_t qzZIBrecvQelmResponseEx(qzZibChannel* channel, void** reply, uint32_t reply_size, uint32_t* reply_length,
                                 qzZibResultInfo* info);

qzZibCmdNode* qzZibReplyTake(qzZibChannel* channel, uint32_t thread_id);
// Converts the received reply (read in place) and hands it on; a reply that
// no conversion replaced is copied into message memory first.
void qzZibReplyDeliver(qzZibChannel* channel, qzZibCmdNode* node, const void* request, const qzZibInPlace* reply);
// Lists a reply for its thread, under the reply mutex; the caller then sets
// the reply event.
void qzZibReplyAppend(qzZibChannel* channel, qzZibCmdNode* node);
void qzZibReplyDeliverAsync(qzZibChannel* channel, qzZibCmdNode* node);
void qzZibReplyThread(void* job);
// Waits for every reply thread, and every send task that released its own
// channel, to end (at unload: a callback that is running returns into the
// library's code); not for the calling thread when it is one of them.
void qzZibReplyThreadsJoin();
// Calls the channel's callback by its mode unless sync (the channel's record
// when the reply was made) says the channel has been closed since.
void qzZibReplyDispatch(qzZibChannel* channel, qzZibCmdNode* node, qzZibCmdSync* sync);
