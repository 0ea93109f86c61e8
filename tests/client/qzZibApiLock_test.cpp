/*
 * Checks the API lock through its return codes and the lines it writes to the library log. A take
 * returns 1 when it gets the lock in the ordinary way, and 0 after a time-out or when the former
 * owner's thread ended; a release returns 0 to a thread that does not own the lock. Helper threads
 * act as the second user and are joined before their results are read, so plain locals are enough.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "pl_sys.h"
#include "qzZibApiLock.h"
#include "qz_lib_log.h"

namespace {

// The lock's lines go through the library log, captured per test.
class ApiLock : public ::testing::Test {
 protected:
  void SetUp() override { qzZIBInitApiLock(); }
  std::string log() const { return log_.text(); }
  // "#<who> by (<thread id in hex>)# <what>\n"
  static std::string line(const char* who, uint32_t tid, const char* what) {
    char id[16];
    snprintf(id, sizeof id, "%x", tid);
    return std::string("#") + who + " by (" + id + ")# " + what + "\n";
  }
  qztest::LibLog log_;
};

TEST_F(ApiLock, ReentrantAndReleasedAsOftenAsTaken) {
  EXPECT_EQ(qzZIBLockApi(), 1);
  EXPECT_EQ(qzZIBLockApi(), 1);
  EXPECT_EQ(qzZIBReleaseApi(), 1);
  EXPECT_EQ(qzZIBReleaseApi(), 1);
  EXPECT_EQ(qzZIBReleaseApi(), 0) << "no longer owned";
  EXPECT_NE(log().find(line("qzZIBReleaseApi", pl_thread_id(), "release API")), std::string::npos);
}

TEST_F(ApiLock, ReleaseByAThreadThatDoesNotOwnIt) {
  ASSERT_EQ(qzZIBLockApi(), 1);
  int other = -1;
  std::thread([&] { other = qzZIBReleaseApi(); }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(qzZIBReleaseApi(), 1);
}

TEST_F(ApiLock, TimeOutGoesOnWithoutTheLock) {
  qzZibApiLockSetWaitForTest(100);
  ASSERT_EQ(qzZIBLockApi(), 1);
  int got = -1, released = -1;
  uint32_t tid = 0, waited = 0;
  std::thread([&] {
    tid = pl_thread_id();
    uint32_t start = pl_tick_ms();
    got = qzZIBLockApi();
    // Unsigned subtraction stays right if the 32-bit tick value wraps between the two readings.
    waited = pl_tick_ms() - start;
    released = qzZIBReleaseApi();
  }).join();
  EXPECT_EQ(got, 0);
  EXPECT_GE(waited, 90u);
  EXPECT_LT(waited, 5000u);
  EXPECT_EQ(released, 0) << "a caller that timed out changes nothing on release";
  EXPECT_NE(log().find(line("qzZIBLockApi", tid, "mutex timeout")), std::string::npos);
  EXPECT_EQ(qzZIBReleaseApi(), 1);
}

TEST_F(ApiLock, AbandonedByAThreadThatEnded) {
  std::thread([] { qzZIBLockApi(); }).join();
  // A 0 has two meanings: after a time-out the caller owns nothing, but here it owns the lock and
  // must release it.
  EXPECT_EQ(qzZIBLockApi(), 0);
  EXPECT_NE(log().find(line("qzZIBLockApi", pl_thread_id(), "got API ownership(ABANDONED)")),
            std::string::npos);
  // The caller owns it now, and later waits are ordinary again.
  EXPECT_EQ(qzZIBReleaseApi(), 1);
  EXPECT_EQ(qzZIBLockApi(), 1);
  EXPECT_EQ(qzZIBReleaseApi(), 1);
}

}  // namespace
