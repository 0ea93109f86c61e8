// The one seam through which the platform layer's file, mapping, loading and
// socket calls pass, so tests can make the Nth call of a kind fail with a
// chosen errno and exercise the failure paths for real.
#pragma once

enum pl_call {
  PL_CALL_OPEN,
  PL_CALL_WRITE,
  PL_CALL_RENAME,
  PL_CALL_MKDIR,
  PL_CALL_MMAP,
  PL_CALL_DLOPEN,
  PL_CALL_SOCKET,
  PL_CALL_CONNECT,
  PL_CALL_SEND,
  PL_CALL_RECV,
  PL_CALL_POLL,
  PL_CALL_RESOLVE,
  PL_CALL_HOSTNAME,
  PL_CALL_THREAD,
  PL_CALL_EVENT,
  PL_CALL_NETEVENTS,  // asking a socket event what occurred
  PL_CALL_LINK,       // the hard link that a rename falls back to
  PL_CALL_MUTEX,
  PL_CALL_HEAP,       // a block of a private heap
  PL_CALL_COUNT
};

// Makes the nth next call of that kind (1 = the very next) fail with err.
void pl_fault_inject(pl_call call, unsigned nth, int err);
void pl_fault_clear();
// Called by each wrapper before the real call: true when this call must fail
// (errno is then set to the injected error).
bool pl_fault_hit(pl_call call);
