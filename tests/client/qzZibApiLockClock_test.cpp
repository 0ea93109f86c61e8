// The API lock's timed wait against a wall clock that steps back during the
// wait. The step is made by this executable's own clock_gettime, which
// shifts the wall clock forward while a step is on: a deadline taken from it
// lies an hour behind the kernel's wall clock, as after a step back.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#include "pl_sys.h"
#include "qzZibApiLock.h"

namespace {

std::atomic<bool> g_wall_clock_ahead{false};
constexpr time_t kStepSeconds = 3600;

}  // namespace

extern "C" int clock_gettime(clockid_t clock, struct timespec* t) {
  using real_fn = int (*)(clockid_t, struct timespec*);
  static const real_fn real = reinterpret_cast<real_fn>(dlsym(RTLD_NEXT, "clock_gettime"));
  int rc = real(clock, t);
  if (rc == 0 && clock == CLOCK_REALTIME && g_wall_clock_ahead) t->tv_sec += kStepSeconds;
  return rc;
}

namespace {

TEST(ApiLockClock, WallClockStepDoesNotStretchTheWait) {
  qzZIBInitApiLock();
  qzZibApiLockSetWaitForTest(200);
  std::mutex m;
  std::condition_variable cv;
  bool held = false, release = false, done = false;
  std::thread holder([&] {
    EXPECT_EQ(qzZIBLockApi(), 1);
    std::unique_lock<std::mutex> lk(m);
    held = true;
    cv.notify_all();
    cv.wait(lk, [&] { return release; });
    lk.unlock();
    qzZIBReleaseApi();
  });
  {
    std::unique_lock<std::mutex> lk(m);
    cv.wait(lk, [&] { return held; });
  }
  int got = -1;
  uint32_t waited = 0;
  g_wall_clock_ahead = true;
  std::thread waiter([&] {
    uint32_t start = pl_tick_ms();
    got = qzZIBLockApi();
    waited = pl_tick_ms() - start;
    if (got == 1) qzZIBReleaseApi();
    std::lock_guard<std::mutex> lk(m);
    done = true;
    cv.notify_all();
  });
  {
    std::unique_lock<std::mutex> lk(m);
    EXPECT_TRUE(cv.wait_for(lk, std::chrono::seconds(5), [&] { return done; }))
        << "the wait followed the wall clock";
    release = true;
    cv.notify_all();
  }
  waiter.join();
  holder.join();
  g_wall_clock_ahead = false;
  EXPECT_EQ(got, 0) << "timed out";
  EXPECT_GE(waited, 190u);
  EXPECT_LT(waited, 5000u);
}

}  // namespace
