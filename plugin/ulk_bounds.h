// Conversion bounds. A conversion runs inside a scope that holds, for its
// thread, the extent of the message being converted and of the request that
// a reply answers. Every field that a primitive reverses or a key read takes
// is checked against them; a field that does not lie wholly inside ends the
// conversion with an ulk_fault, which the drivers' guard catches and reports.
#pragma once
#include <cstdint>

// The code a fault report names: the access violation that an unchecked
// conversion would have caused.
constexpr uint32_t ULK_ACCESS_VIOLATION = 0xC0000005u;
// The code of a user item reply whose variant id names no variant record;
// the report's address is that of the id field.
constexpr uint32_t ULK_NO_VARIANT = 0xE0000001u;

// Thrown by a bounds check; caught only by the drivers' guard.
struct ulk_fault {
  uint32_t code;        // ULK_ACCESS_VIOLATION, or ULK_NO_VARIANT
  const void* address;  // first address of the field that lies outside (the
                        // variant id field for ULK_NO_VARIANT)
};

struct ulk_bounds {
  uintptr_t msg;
  uint32_t msg_size;
  uintptr_t req;
  uint32_t req_size;
};

// A plain per-thread record (no dynamic initialisation, so no TLS wrapper
// call) in the initial-exec model: the per-field check is a direct load.
extern __thread ulk_bounds g_ulk_bounds __attribute__((tls_model("initial-exec")));

[[noreturn]] void ulk_bounds_fail(const void* p, uintptr_t base, uint32_t size);

// Opens a scope on this thread; the previous bounds come back when it ends,
// so scopes nest. Outside every scope the bounds are empty and every
// checked access faults.
class ulk_bounds_scope {
 public:
  ulk_bounds_scope(const void* message, uint32_t message_size, const void* request = nullptr,
                   uint32_t request_size = 0);
  ~ulk_bounds_scope();
  ulk_bounds_scope(const ulk_bounds_scope&) = delete;
  ulk_bounds_scope& operator=(const ulk_bounds_scope&) = delete;

 private:
  ulk_bounds saved_;
};

// Widens or narrows the message bounds of the innermost scope (the send
// driver's widening grows a command by 4 bytes).
void ulk_bounds_set_message_size(uint32_t message_size);

// How far a request reaches: 16 + the length in its header.
uint32_t ulk_request_extent(const void* request);

inline bool ulk_inside(uintptr_t p, uint32_t n, uintptr_t base, uint32_t size) {
  // A field before base wraps to a huge offset and fails the first test.
  uint32_t off = static_cast<uint32_t>(p - base);
  return off <= size && n <= size - off;
}

// Whether n bytes at p lie inside the message, for a field that is
// converted only when the message holds it.
inline bool ulk_msg_holds(const void* p, uint32_t n) {
  const ulk_bounds& b = g_ulk_bounds;
  return ulk_inside(reinterpret_cast<uintptr_t>(p), n, b.msg, b.msg_size);
}

// A field that the conversion writes: it must lie inside the message.
inline void ulk_check_msg(const void* p, uint32_t n) {
  const ulk_bounds& b = g_ulk_bounds;
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  if (!ulk_inside(a, n, b.msg, b.msg_size)) ulk_bounds_fail(p, b.msg, b.msg_size);
}

// A field that the conversion only reads: the message or the request.
inline void ulk_check_read(const void* p, uint32_t n) {
  const ulk_bounds& b = g_ulk_bounds;
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  if (ulk_inside(a, n, b.msg, b.msg_size)) return;
  if (ulk_inside(a, n, b.req, b.req_size)) return;
  if (b.req_size != 0 && a - b.req < b.req_size) ulk_bounds_fail(p, b.req, b.req_size);
  ulk_bounds_fail(p, b.msg, b.msg_size);
}
