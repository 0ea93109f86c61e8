// Threads with a handle that can be waited on with a bound, and the kernel
// thread id of each (the id replies are matched by).
#pragma once
#include <cstdint>

#include "pl_mutex.h"

typedef void (*pl_thread_fn)(void* arg);

struct pl_thread;

// Starts fn(arg) on a new thread. NULL when the thread cannot be made. When
// tid is given it receives the new thread's id before this returns. When fn
// returns in a child that fork made meanwhile, the thread ends without
// touching its record.
pl_thread* pl_thread_start(pl_thread_fn fn, void* arg, uint32_t* tid);
// Waits at most timeout_ms (PL_INFINITE: no bound) for the thread to end:
// PL_WAIT_OK when it ended, PL_WAIT_TIMEOUT when it still runs.
pl_wait_result pl_thread_wait(pl_thread* t, uint32_t timeout_ms);
// True on a thread that pl_thread_start started, from its first step to
// its last.
bool pl_thread_is_own();
// True on the thread that t runs.
bool pl_thread_is_current(const pl_thread* t);
// Gives up the handle. A thread that still runs goes on and frees its own
// record when it ends.
void pl_thread_close(pl_thread* t);
