#include "fuzz_client.h"

#include <sanitizer/allocator_interface.h>
#include <sanitizer/lsan_interface.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "qzZibDriverMsgMem.h"
#include "qzZibLibHeap.h"

namespace {

long g_live_mappings;
// Heap blocks in use, counted by the sanitizer's allocation hooks: its own
// count of bytes in use is a difference of two 32-bit totals that stops
// being exact once they wrap, which a long run reaches.
std::atomic<long> g_live_blocks;

void on_malloc(const volatile void*, size_t) { g_live_blocks.fetch_add(1, std::memory_order_relaxed); }
void on_free(const volatile void*) { g_live_blocks.fetch_sub(1, std::memory_order_relaxed); }

// Reads every byte, so that AddressSanitizer sees a length that runs past
// the buffer.
void reading_trace(void*, uint32_t, const uint8_t* bytes, uint32_t length) {
  volatile uint8_t sum = 0;
  for (uint32_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  (void)sum;
}

}  // namespace

// The link wraps mmap and munmap (-Wl,--wrap), so message memory, which is
// one mapping per message, can be counted.
extern "C" void* __real_mmap(void* addr, size_t len, int prot, int flags, int fd, off_t off);
extern "C" int __real_munmap(void* addr, size_t len);

extern "C" void* __wrap_mmap(void* addr, size_t len, int prot, int flags, int fd, off_t off) {
  void* p = __real_mmap(addr, len, prot, flags, fd, off);
  if (p != MAP_FAILED) ++g_live_mappings;
  return p;
}

extern "C" int __wrap_munmap(void* addr, size_t len) {
  int r = __real_munmap(addr, len);
  if (r == 0) --g_live_mappings;
  return r;
}

uint32_t fuzz_msg_size(const void* message) {
  qzZibMsgMemHeader h;
  memcpy(&h, static_cast<const uint8_t*>(message) - sizeof h, sizeof h);
  return h.user_size;
}

fuzz_channel::fuzz_channel(int32_t kind, fuzz_input& in) : ch_{} {
  const uint8_t flags = in.u8();
  const uint8_t* bytes;
  const size_t n = in.rest(&bytes);
  open(kind, bytes, n, (flags & 2) ? 50 : QZ_ZIB_NO_TIMEOUT, (flags & 1) != 0);
}

fuzz_channel::fuzz_channel(int32_t kind, const uint8_t* bytes, size_t n, uint32_t recv_timeout, bool trace) : ch_{} {
  open(kind, bytes, n, recv_timeout, trace);
}

void fuzz_channel::open(int32_t kind, const uint8_t* bytes, size_t n, uint32_t recv_timeout, bool trace) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) abort();
  int room = 1 << 20;
  setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  size_t done = 0;
  while (done < n) {
    ssize_t w = send(sv[1], bytes + done, n - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (w <= 0) break;  // the rest does not fit: the peer's stream ends there
    done += static_cast<size_t>(w);
  }
  // The peer sends no more but keeps reading, so that requests still go out.
  shutdown(sv[1], SHUT_WR);
  peer_ = sv[1];
  ch_.kind = kind;
  ch_.socket = sv[0];
  ch_.info.size = sizeof ch_.info;
  ch_.info.channel = &ch_;
  ch_.recv_timeout = recv_timeout;
  if (trace) ch_.trace = reading_trace;
}

fuzz_channel::~fuzz_channel() {
  close(ch_.socket);
  close(peer_);
}

size_t fuzz_channel::unread() const {
  int n = 0;
  if (ioctl(ch_.socket, FIONREAD, &n) != 0) return 0;
  return n > 0 ? static_cast<size_t>(n) : 0;
}

fuzz_leak_check::fuzz_leak_check() : heap_blocks_(g_live_blocks.load()), mappings_(g_live_mappings) {}

fuzz_leak_check::~fuzz_leak_check() {
  FUZZ_CHECK(g_live_mappings == mappings_);
  const long now = g_live_blocks.load();
  if (now != heap_blocks_) {
    // Blocks that nothing points at any more are listed with their stacks.
    fprintf(stderr, "heap blocks in use: %ld more\n", now - heap_blocks_);
    __lsan_do_recoverable_leak_check();
  }
  FUZZ_CHECK(now == heap_blocks_);
}

void fuzz_client_init() {
  __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
  unsetenv("ZIB_LOG");
  qzZibHeapCreate();
}
