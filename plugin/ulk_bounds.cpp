#include "ulk_bounds.h"

#include <cstring>

__thread ulk_bounds g_ulk_bounds __attribute__((tls_model("initial-exec")));

void ulk_bounds_fail(const void* p, uintptr_t base, uint32_t size) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  // A field that starts inside and runs past the end faults at the end; one
  // that starts outside faults at its own first byte.
  uintptr_t end = base + size;
  uintptr_t at = (a >= base && a < end) ? end : a;
  throw ulk_fault{ULK_ACCESS_VIOLATION, reinterpret_cast<const void*>(at)};
}

ulk_bounds_scope::ulk_bounds_scope(const void* message, uint32_t message_size, const void* request,
                                   uint32_t request_size)
    : saved_(g_ulk_bounds) {
  g_ulk_bounds = ulk_bounds{reinterpret_cast<uintptr_t>(message), message_size, reinterpret_cast<uintptr_t>(request),
                            request ? request_size : 0};
}

ulk_bounds_scope::~ulk_bounds_scope() { g_ulk_bounds = saved_; }

void ulk_bounds_set_message_size(uint32_t message_size) { g_ulk_bounds.msg_size = message_size; }

uint32_t ulk_request_extent(const void* request) {
  uint32_t length;
  memcpy(&length, static_cast<const uint8_t*>(request) + 12, sizeof length);
  // A length so large that 16 + length wraps still bounds at the top.
  return length > UINT32_MAX - 16 ? UINT32_MAX : length + 16;
}
