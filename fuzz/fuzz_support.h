// Helpers shared by the fuzz targets: a reader over the fuzzer's input, and
// guarded buffers that end right before an inaccessible region.
#pragma once
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A property that must hold whatever the input: its failure is a finding.
#define FUZZ_CHECK(cond)                                                              \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);        \
      abort();                                                                        \
    }                                                                                 \
  } while (0)

// Takes values from the front of the input; past its end every value is 0.
class fuzz_input {
 public:
  fuzz_input(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  uint8_t u8() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
  uint32_t u32() { return u16() | (static_cast<uint32_t>(u16()) << 16); }
  // Up to n bytes; fewer when the input ends first.
  size_t take(const uint8_t** at, size_t n) {
    if (n > n_) n = n_;
    *at = p_;
    p_ += n;
    n_ -= n;
    return n;
  }
  size_t rest(const uint8_t** at) { return take(at, n_); }

 private:
  const uint8_t* p_;
  size_t n_;
};

// A reusable region: room for one buffer of up to kCapacity bytes at the
// end of the writable pages, then a large inaccessible tail. The buffer
// starts on an 8-byte boundary, so that AddressSanitizer's shadow can mark
// exactly its bytes addressable: every byte of the arena before it and the
// up to 7 bytes behind it are poisoned, and what lies further on faults.
class guarded_arena {
 public:
  static constexpr size_t kCapacity = 256 * 1024;
  static constexpr size_t kTailGuard = 16 * 1024 * 1024;

  guarded_arena() {
    size_t total = kCapacity + kTailGuard;
    void* m = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) abort();
    base_ = static_cast<uint8_t*>(m);
    if (mprotect(base_, kCapacity, PROT_READ | PROT_WRITE) != 0) abort();
  }
  guarded_arena(const guarded_arena&) = delete;
  guarded_arena& operator=(const guarded_arena&) = delete;

  // A buffer of n bytes (n <= kCapacity) holding src, or zeros when src is
  // null.
  uint8_t* place(size_t n, const void* src = nullptr) {
    if (n > kCapacity) abort();
    size_t room = (n + 7) & ~size_t{7};
    uint8_t* at = base_ + kCapacity - room;
    ASAN_UNPOISON_MEMORY_REGION(base_, kCapacity);
    if (src) {
      memcpy(at, src, n);
    } else {
      memset(at, 0, n);
    }
    ASAN_POISON_MEMORY_REGION(base_, kCapacity - room);
    ASAN_POISON_MEMORY_REGION(at + n, room - n);
    return at;
  }

 private:
  uint8_t* base_;
};

// The command that a reply answers: at least a header, and never claiming
// more body than it holds (the plug-in trusts 16 + the length at 12 as the
// request's extent, as the client library's own commands guarantee). Returns
// the request, its size in *size.
inline uint8_t* fuzz_place_request(guarded_arena& arena, const uint8_t* src, size_t n, uint32_t* size) {
  size_t total = n < 16 ? 16 : n;
  uint8_t* req = arena.place(total);
  memcpy(req, src, n);
  uint32_t length;
  memcpy(&length, req + 12, sizeof length);
  if (length > total - 16) length = static_cast<uint32_t>(total - 16);
  memcpy(req + 12, &length, sizeof length);
  *size = static_cast<uint32_t>(total);
  return req;
}
