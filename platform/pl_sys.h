// Process and thread facts: thread id, file names of the library and of the
// host program, environment, local time and the millisecond tick count.
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t pl_thread_id();

// Full file name of the loaded object that contains addr (a library's own
// file); false when unknown or when it does not fit size bytes with its NUL.
bool pl_module_file_name(const void* addr, char* buf, size_t size);
// Full file name of the host program; false when unknown or too long.
bool pl_exe_file_name(char* buf, size_t size);

// The value of an environment variable, NULL when unset.
const char* pl_getenv(const char* name);

struct pl_local_time {
  int year, month, day;  // month 1..12
  int hour, minute, second, millisecond;
};
void pl_now_local(pl_local_time* t);

// CLOCK_MONOTONIC in milliseconds, wrapping at 32 bits like a tick count.
uint32_t pl_tick_ms();

// The user's temporary folder, always ending in '/'.
bool pl_temp_dir(char* buf, size_t size);
