// Threads and events of the platform layer: ids, bounded joins, handles
// closed while the thread runs, manual and auto reset, and the generation
// wait that keeps a shared manual-reset event from losing wake-ups.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include "pl_event.h"
#include "pl_fault.h"
#include "pl_sys.h"
#include "pl_thread.h"

namespace {

struct Gate {
  pl_event open;
  pl_event done;
  std::atomic<uint32_t> seen_tid{0};
  std::atomic<bool> finished{false};
  Gate() {
    pl_event_init(&open, true, false);
    pl_event_init(&done, true, false);
  }
  ~Gate() {
    pl_event_destroy(&open);
    pl_event_destroy(&done);
  }
};

void held_until_open(void* p) {
  Gate* g = static_cast<Gate*>(p);
  g->seen_tid = pl_thread_id();
  pl_event_wait(&g->open, PL_INFINITE);
  g->finished = true;
  pl_event_set(&g->done);
}

TEST(PlThread, StartGivesTheThreadsOwnIdAndTheBoundedWaitTellsRunningFromEnded) {
  Gate g;
  uint32_t tid = 0;
  pl_thread* t = pl_thread_start(held_until_open, &g, &tid);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(tid, 0u);
  EXPECT_NE(tid, pl_thread_id());

  EXPECT_EQ(pl_thread_wait(t, 20), PL_WAIT_TIMEOUT);
  EXPECT_FALSE(g.finished);
  pl_event_set(&g.open);
  EXPECT_EQ(pl_thread_wait(t, 10000), PL_WAIT_OK);
  EXPECT_TRUE(g.finished);
  EXPECT_EQ(g.seen_tid.load(), tid);
  // A second wait on an ended thread answers at once.
  EXPECT_EQ(pl_thread_wait(t, 0), PL_WAIT_OK);
  pl_thread_close(t);
}

TEST(PlThread, HandleClosedWhileTheThreadRunsLeavesItToFinish) {
  Gate g;
  pl_thread* t = pl_thread_start(held_until_open, &g, nullptr);
  ASSERT_NE(t, nullptr);
  pl_thread_close(t);
  pl_event_set(&g.open);
  // The thread frees its own record; the sanitizer build sees any leak.
  EXPECT_EQ(pl_event_wait(&g.done, 10000), PL_WAIT_OK);
}

TEST(PlThread, StartFailureIsReported) {
  pl_fault_inject(PL_CALL_THREAD, 1, EAGAIN);
  Gate g;
  EXPECT_EQ(pl_thread_start(held_until_open, &g, nullptr), nullptr);
  pl_fault_clear();
}

TEST(PlEvent, ManualStaysSetAutoResetsWithTheWaitItEnds) {
  struct Row {
    const char* name;
    bool manual;
    pl_wait_result second_wait;
  };
  const Row rows[] = {{"manual", true, PL_WAIT_OK}, {"auto", false, PL_WAIT_TIMEOUT}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    pl_event ev;
    ASSERT_TRUE(pl_event_init(&ev, r.manual, false));
    EXPECT_EQ(pl_event_wait(&ev, 0), PL_WAIT_TIMEOUT);
    pl_event_set(&ev);
    EXPECT_EQ(pl_event_wait(&ev, 0), PL_WAIT_OK);
    EXPECT_EQ(pl_event_wait(&ev, 0), r.second_wait);
    pl_event_reset(&ev);
    EXPECT_EQ(pl_event_wait(&ev, 0), PL_WAIT_TIMEOUT);
    pl_event_destroy(&ev);
  }
}

TEST(PlEvent, TimedWaitEndsAfterItsBound) {
  pl_event ev;
  ASSERT_TRUE(pl_event_init(&ev, true, false));
  uint32_t start = pl_tick_ms();
  EXPECT_EQ(pl_event_wait(&ev, 50), PL_WAIT_TIMEOUT);
  EXPECT_GE(pl_tick_ms() - start, 50u);
  pl_event_destroy(&ev);
}

TEST(PlEvent, InitFailureIsReported) {
  pl_fault_inject(PL_CALL_EVENT, 1, ENOMEM);
  pl_event ev;
  EXPECT_FALSE(pl_event_init(&ev, true, false));
  pl_fault_clear();
}

struct SetThenReset {
  pl_event* ev;
};

void set_then_reset(void* p) {
  SetThenReset* s = static_cast<SetThenReset*>(p);
  pl_event_set(s->ev);
  pl_event_reset(s->ev);
}

// A waiter that looked at its list and then lost the race to another
// thread's set-and-reset still wakes: the set advanced the generation.
TEST(PlEvent, GenerationWaitSurvivesAResetBetweenLookAndWait) {
  pl_event ev;
  ASSERT_TRUE(pl_event_init(&ev, true, false));
  uint32_t gen = pl_event_generation(&ev);
  SetThenReset s{&ev};
  pl_thread* t = pl_thread_start(set_then_reset, &s, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(pl_thread_wait(t, 10000), PL_WAIT_OK);
  pl_thread_close(t);
  EXPECT_EQ(pl_event_wait(&ev, 0), PL_WAIT_TIMEOUT);
  EXPECT_EQ(pl_event_wait_since(&ev, gen, 10000), PL_WAIT_OK);
  EXPECT_EQ(pl_event_wait_since(&ev, pl_event_generation(&ev), 10), PL_WAIT_TIMEOUT);
  pl_event_destroy(&ev);
}

}  // namespace
