#include "pl_fault.h"

#include <atomic>
#include <cerrno>

namespace {
struct fault_slot {
  std::atomic<unsigned> countdown{0};
  std::atomic<int> err{0};
};
fault_slot g_faults[PL_CALL_COUNT];
std::atomic<bool> g_any{false};
}  // namespace

void pl_fault_inject(pl_call call, unsigned nth, int err) {
  g_faults[call].err = err;
  g_faults[call].countdown = nth;
  g_any = true;
}

void pl_fault_clear() {
  for (auto& f : g_faults) f.countdown = 0;
  g_any = false;
}

bool pl_fault_hit(pl_call call) {
  if (!g_any.load(std::memory_order_relaxed)) return false;
  fault_slot& f = g_faults[call];
  unsigned n = f.countdown.load();
  while (n != 0) {
    if (f.countdown.compare_exchange_weak(n, n - 1)) {
      if (n == 1) {
        errno = f.err;
        return true;
      }
      return false;
    }
  }
  return false;
}
