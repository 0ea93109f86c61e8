// Absolute deadlines for timed waits: on the monotonic clock for the
// condition variables of the thread and event objects, so wall-clock changes
// do not bend a wait, and on the clock a timed mutex lock asks for.
#pragma once
#include <pthread.h>

#include <cstdint>
#include <ctime>

void pl_cond_init_monotonic(pthread_cond_t* c);
// Now plus ms on the clock (for ms == PL_INFINITE the value is unused).
timespec pl_deadline_after(uint32_t ms, clockid_t clock = CLOCK_MONOTONIC);
