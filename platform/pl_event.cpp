#include "pl_event.h"

#include <cerrno>

#include "pl_fault.h"
#include "pl_time.h"

bool pl_event_init(pl_event* ev, bool manual_reset, bool initially_set) {
  if (pl_fault_hit(PL_CALL_EVENT)) return false;
  if (pthread_mutex_init(&ev->m, nullptr) != 0) return false;
  pl_cond_init_monotonic(&ev->c);
  ev->manual = manual_reset;
  ev->signalled = initially_set;
  ev->generation = 0;
  return true;
}

void pl_event_destroy(pl_event* ev) {
  pthread_cond_destroy(&ev->c);
  pthread_mutex_destroy(&ev->m);
}

void pl_event_set(pl_event* ev) {
  pthread_mutex_lock(&ev->m);
  ev->signalled = true;
  ev->generation++;
  pthread_mutex_unlock(&ev->m);
  // Woken after the unlock, so the woken thread does not block at once on
  // the mutex still held here. A waiter that sees the set before the wake
  // only gets a spurious wake later, which its wait loop absorbs.
  if (ev->manual)
    pthread_cond_broadcast(&ev->c);
  else
    pthread_cond_signal(&ev->c);
}

void pl_event_reset(pl_event* ev) {
  pthread_mutex_lock(&ev->m);
  ev->signalled = false;
  pthread_mutex_unlock(&ev->m);
}

// Waits under ev->m until done() holds or the time is up.
template <typename Done>
static pl_wait_result wait_until(pl_event* ev, uint32_t timeout_ms, Done done) {
  timespec until = pl_deadline_after(timeout_ms);
  int rc = 0;
  while (!done() && rc != ETIMEDOUT) {
    if (timeout_ms == PL_INFINITE)
      pthread_cond_wait(&ev->c, &ev->m);
    else
      rc = pthread_cond_timedwait(&ev->c, &ev->m, &until);
  }
  return done() ? PL_WAIT_OK : PL_WAIT_TIMEOUT;
}

pl_wait_result pl_event_wait(pl_event* ev, uint32_t timeout_ms) {
  pthread_mutex_lock(&ev->m);
  pl_wait_result r = wait_until(ev, timeout_ms, [ev] { return ev->signalled; });
  if (r == PL_WAIT_OK && !ev->manual) ev->signalled = false;
  pthread_mutex_unlock(&ev->m);
  return r;
}

uint32_t pl_event_generation(pl_event* ev) {
  pthread_mutex_lock(&ev->m);
  uint32_t g = ev->generation;
  pthread_mutex_unlock(&ev->m);
  return g;
}

pl_wait_result pl_event_wait_since(pl_event* ev, uint32_t generation, uint32_t timeout_ms) {
  pthread_mutex_lock(&ev->m);
  pl_wait_result r =
      wait_until(ev, timeout_ms, [ev, generation] { return ev->generation != generation; });
  pthread_mutex_unlock(&ev->m);
  return r;
}
