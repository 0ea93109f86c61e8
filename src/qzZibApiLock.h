// The API lock: one process-wide re-entrant mutex that serialises the command
// exports, the pre-filter and the engine-information getters. A caller that
// waits longer than the bound goes on without it.
#pragma once
#include <cstdint>

constexpr uint32_t QZ_ZIB_API_LOCK_WAIT_MS = 30000;

int qzZIBInitApiLock();
int qzZIBLockApi();     // 1 normally; 0 after an abandoned wait or a time-out
int qzZIBReleaseApi();  // 1 when released; 0 when the caller did not own it

// Test builds shorten the wait; the library itself never changes it.
void qzZibApiLockSetWaitForTest(uint32_t ms);
