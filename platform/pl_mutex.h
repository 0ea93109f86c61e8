// Re-entrant mutex with timed wait and the abandoned case (the owner thread
// ended while holding it), over a recursive robust pthread mutex.
#pragma once
#include <pthread.h>
#include <cstdint>

constexpr uint32_t PL_INFINITE = 0xFFFFFFFFu;

enum pl_wait_result : uint32_t {
  PL_WAIT_OK = 0,
  PL_WAIT_ABANDONED = 0x80,
  PL_WAIT_TIMEOUT = 0x102,
  PL_WAIT_FAILED = 0xFFFFFFFFu,
};

struct pl_mutex {
  pthread_mutex_t m;
};

// Returns false when the mutex could not be made. When owned is true the
// calling thread holds it on return.
bool pl_mutex_init(pl_mutex* mx, bool owned);
void pl_mutex_destroy(pl_mutex* mx);
pl_wait_result pl_mutex_wait(pl_mutex* mx, uint32_t timeout_ms);
// False when the calling thread does not own the mutex.
bool pl_mutex_release(pl_mutex* mx);
