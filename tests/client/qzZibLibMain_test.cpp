// The library started up in a process that then forks while one of its
// threads holds the table lock and the log lock: the child has no such
// thread, so nothing there may wait for either. The child's close of a
// channel, its open and its shut-down end at once, and the channel's
// socket, which parent and child share, is not shut down.
#include "qzZibLibMain.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "qzZibChannelTable.h"
#include "qzZibClientApi.h"
#include "qz_lib_log.h"
#include "test_paths.h"

namespace {

// A thread that takes the locks and keeps them until let go.
class LockHolder {
 public:
  LockHolder()
      : thread_([this] {
          qzZibTableLock();
          const bool logged = qzZibLogLock();
          std::unique_lock<std::mutex> l(m_);
          held_ = true;
          cv_.notify_all();
          cv_.wait(l, [this] { return go_; });
          if (logged) qzZibLogUnlock();
          qzZibTableUnlock();
        }) {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [this] { return held_; });
  }
  ~LockHolder() {
    {
      std::lock_guard<std::mutex> l(m_);
      go_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false, go_ = false;
  std::thread thread_;
};

// Exit codes of the child.
enum : int { kCloseNotLetGo = 3, kOpenNotRefused = 4 };

TEST(ForkedChildWithLocksHeld, ClosesOpensAndShutsDownAtOnceAndLeavesTheSocket) {
  qztest::LibLog log;  // the log goes to a file, under the log lock
  qzZibStartUp(nullptr);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // A status channel as the parent holds it; only its kind and socket matter
  // to a child, which must not touch the rest.
  qzZibChannel* ch = &qzZibChannelTable[3];
  ch->socket = pair[0];
  qzZibSetKind(ch, QZ_ZIB_KIND_STATUS);

  pid_t pid;
  {
    LockHolder holder;
    pid = fork();
    if (pid == 0) {
      alarm(10);
      if (qzZIBcloseChannel(ch) != 0 || qzZIBcloseChannel(ch) != 1) _exit(kCloseNotLetGo);
      qzZibOpenParam p{};
      p.host = "127.0.0.1";
      p.port = 9;
      if (qzZIBopenCmdChannelML(&p) != reinterpret_cast<void*>(-1)) _exit(kOpenNotRefused);
      qzZibShutDown();
      _exit(0);
    }
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  const bool ended = qztest::end_child(pid, 1000, &status);
  EXPECT_TRUE(ended) << "the child had not ended after 1 s";
  EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child's wait status " << status;

  // Both directions still carry bytes: nothing shut the shared socket down.
  char got = 0;
  EXPECT_EQ(write(pair[1], "a", 1), 1);
  EXPECT_EQ(read(pair[0], &got, 1), 1);
  EXPECT_EQ(write(pair[0], "b", 1), 1);
  EXPECT_EQ(read(pair[1], &got, 1), 1);
  EXPECT_EQ(got, 'b');
  EXPECT_EQ(qzZibKindOf(ch), QZ_ZIB_KIND_STATUS) << "the parent's channel stays in the parent's table";

  qzZibSetKind(ch, QZ_ZIB_KIND_FREE);
  qzZibClearSlotFields(ch);
  close(pair[0]);
  close(pair[1]);
  qzZibShutDown();
}

}  // namespace
