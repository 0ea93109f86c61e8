// Events, manual or auto reset, with timed waits, on a mutex and a condition
// variable. Every set also advances a generation count, so that several
// threads sharing one manual-reset event can wait for "a set after the one I
// last saw" and no other waiter's reset can swallow their wake-up.
#pragma once
#include <pthread.h>

#include <cstdint>

#include "pl_mutex.h"

struct pl_event {
  pthread_mutex_t m;
  pthread_cond_t c;
  bool manual;
  bool signalled;
  uint32_t generation;
};

// False when the event could not be made.
bool pl_event_init(pl_event* ev, bool manual_reset, bool initially_set);
void pl_event_destroy(pl_event* ev);
// The event must outlive the set: its owner keeps it until every setter has
// returned.
void pl_event_set(pl_event* ev);
void pl_event_reset(pl_event* ev);
// Waits at most timeout_ms (PL_INFINITE: no bound) for the event to be set:
// PL_WAIT_OK or PL_WAIT_TIMEOUT. An auto-reset event is reset by the wait
// that it ends.
pl_wait_result pl_event_wait(pl_event* ev, uint32_t timeout_ms);
// The count of sets so far.
uint32_t pl_event_generation(pl_event* ev);
// Waits at most timeout_ms for a set after the one that made generation,
// whatever resets happened in between: PL_WAIT_OK or PL_WAIT_TIMEOUT.
pl_wait_result pl_event_wait_since(pl_event* ev, uint32_t generation, uint32_t timeout_ms);
