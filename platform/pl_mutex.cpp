#include "pl_mutex.h"

#include "pl_fault.h"
#include "pl_time.h"

#include <cerrno>
#include <ctime>

bool pl_mutex_init(pl_mutex* mx, bool owned) {
  if (pl_fault_hit(PL_CALL_MUTEX)) return false;
  pthread_mutexattr_t a;
  if (pthread_mutexattr_init(&a) != 0) return false;
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  int rc = pthread_mutex_init(&mx->m, &a);
  pthread_mutexattr_destroy(&a);
  if (rc != 0) return false;
  if (owned) pthread_mutex_lock(&mx->m);
  return true;
}

void pl_mutex_destroy(pl_mutex* mx) { pthread_mutex_destroy(&mx->m); }

pl_wait_result pl_mutex_wait(pl_mutex* mx, uint32_t timeout_ms) {
  int rc;
  if (timeout_ms == PL_INFINITE) {
    rc = pthread_mutex_lock(&mx->m);
  } else {
    // On the monotonic clock: a step of the wall clock neither stretches
    // nor cuts the wait.
    timespec until = pl_deadline_after(timeout_ms, CLOCK_MONOTONIC);
    do {
      rc = pthread_mutex_clocklock(&mx->m, CLOCK_MONOTONIC, &until);
    } while (rc == EINTR);
  }
  switch (rc) {
    case 0:
      return PL_WAIT_OK;
    case EOWNERDEAD:
      // The previous owner ended while holding it; we own it now and mark it
      // usable again so later waits succeed normally.
      pthread_mutex_consistent(&mx->m);
      return PL_WAIT_ABANDONED;
    case ETIMEDOUT:
      return PL_WAIT_TIMEOUT;
    default:
      return PL_WAIT_FAILED;
  }
}

bool pl_mutex_release(pl_mutex* mx) { return pthread_mutex_unlock(&mx->m) == 0; }
