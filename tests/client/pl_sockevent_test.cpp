// Socket events over loopback TCP: what a selection reports for data, closes,
// hang-ups and resets, and the wait on a wake event plus up to 63 of them.
#include "pl_sockevent.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "pl_fault.h"
#include "pl_sys.h"

namespace {

constexpr uint32_t kBound = 5000;  // ms; nothing here should take that long
constexpr uint32_t kQuiet = 100;   // ms for waits that must not fire

// Connected TCP pairs on 127.0.0.1: ours is the side under test, peer the other.
class SockEvent : public ::testing::Test {
 protected:
  struct conn {
    int ours;
    int peer;
  };

  void SetUp() override {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener_, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a));
    ASSERT_EQ(0, listen(listener_, 64));
    socklen_t len = sizeof addr_;
    ASSERT_EQ(0, getsockname(listener_, reinterpret_cast<sockaddr*>(&addr_), &len));
    ASSERT_TRUE(pl_wake_event_init(&wake_));
  }

  void TearDown() override {
    pl_fault_clear();
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
    close(listener_);
    pl_wake_event_close(&wake_);
  }

  conn connect_pair() {
    int c = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(0, connect(c, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_));
    int s = accept(listener_, nullptr, nullptr);
    EXPECT_GE(s, 0);
    fds_.push_back(c);
    fds_.push_back(s);
    return {c, s};
  }

  // Closes the peer with a reset instead of an orderly close.
  void reset(int fd) {
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
    for (int& f : fds_) {
      if (f == fd) f = -1;
    }
  }

  static void send_byte(int fd) { ASSERT_EQ(1, send(fd, "x", 1, 0)); }

  uint32_t wait_one(pl_sock_event* ev, uint32_t ms) {
    pl_sock_event* list[] = {ev};
    return pl_sock_event_wait(&wake_, list, 1, ms);
  }

  static uint32_t occurred(pl_sock_event* ev) {
    uint32_t what = 0xDEAD;
    EXPECT_EQ(0, pl_sock_event_enum(ev, &what));
    return what;
  }

  int listener_ = -1;
  sockaddr_in addr_{};
  std::vector<int> fds_;
  pl_wake_event wake_{-1};
};

TEST_F(SockEvent, ReportsWhatThePeerDid) {
  enum action { SEND, CLOSE, SHUT_WRITE, RESET, SEND_THEN_CLOSE };
  struct row {
    const char* name;
    action act;
    uint32_t selected;
    uint32_t first;  // what the first report says; 0: the wait does not fire
  };
  const row rows[] = {
      {"data", SEND, PL_FD_READ | PL_FD_CLOSE, PL_FD_READ},
      {"close", CLOSE, PL_FD_READ | PL_FD_CLOSE, PL_FD_CLOSE},
      {"hang-up of the peer's sending side", SHUT_WRITE, PL_FD_READ | PL_FD_CLOSE, PL_FD_CLOSE},
      {"reset", RESET, PL_FD_READ | PL_FD_CLOSE, PL_FD_CLOSE},
      {"data before the close comes first", SEND_THEN_CLOSE, PL_FD_READ | PL_FD_CLOSE, PL_FD_READ},
      {"close seen by a data-only selection", CLOSE, PL_FD_READ, PL_FD_READ},
      {"reset seen by a data-only selection", RESET, PL_FD_READ, PL_FD_READ},
      {"close-only selection", CLOSE, PL_FD_CLOSE, PL_FD_CLOSE},
      {"close-only selection ignores data", SEND, PL_FD_CLOSE, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    conn c = connect_pair();
    pl_sock_event ev;
    pl_sock_event_init(&ev);
    ASSERT_EQ(0, pl_sock_event_select(&ev, c.ours, r.selected));
    EXPECT_EQ(0u, occurred(&ev));

    switch (r.act) {
      case SEND: send_byte(c.peer); break;
      case CLOSE: shutdown(c.peer, SHUT_RDWR); break;
      case SHUT_WRITE: shutdown(c.peer, SHUT_WR); break;
      case RESET: reset(c.peer); break;
      case SEND_THEN_CLOSE:
        send_byte(c.peer);
        shutdown(c.peer, SHUT_RDWR);
        break;
    }

    if (r.first == 0) {
      EXPECT_EQ(PL_WAIT_TIMEOUT, wait_one(&ev, kQuiet));
      EXPECT_EQ(0u, occurred(&ev));
      continue;
    }
    ASSERT_EQ(1u, wait_one(&ev, kBound));
    EXPECT_EQ(r.first, occurred(&ev));
    if (r.first == PL_FD_CLOSE) {
      // A close is told once; the event then stays quiet.
      EXPECT_EQ(0u, occurred(&ev));
      EXPECT_EQ(PL_WAIT_TIMEOUT, wait_one(&ev, kQuiet));
    } else if (r.act == SEND || r.act == SEND_THEN_CLOSE) {
      // Looking did not take the byte.
      char b = 0;
      EXPECT_EQ(1, recv(c.ours, &b, 1, 0));
      EXPECT_EQ('x', b);
    }
  }
}

// The receive task's round: data arrives, the selection is cleared for a
// blocking read, data alone is selected again, and the end of the stream then
// shows as data whose read finds nothing.
TEST_F(SockEvent, ClearThenReselectForData) {
  conn c = connect_pair();
  pl_sock_event ev;
  pl_sock_event_init(&ev);
  ASSERT_EQ(0, pl_sock_event_select(&ev, c.ours, PL_FD_READ | PL_FD_CLOSE));
  EXPECT_NE(0, fcntl(c.ours, F_GETFL) & O_NONBLOCK);

  send_byte(c.peer);
  ASSERT_EQ(1u, wait_one(&ev, kBound));
  ASSERT_EQ(PL_FD_READ, occurred(&ev));
  ASSERT_EQ(0, pl_sock_event_clear(&ev));
  EXPECT_EQ(0, fcntl(c.ours, F_GETFL) & O_NONBLOCK);

  send_byte(c.peer);  // a second byte arrives while nothing is selected
  EXPECT_EQ(PL_WAIT_TIMEOUT, wait_one(&ev, kQuiet));
  EXPECT_EQ(0u, occurred(&ev));
  char buf[2];
  ASSERT_EQ(2, recv(c.ours, buf, 2, MSG_WAITALL));

  ASSERT_EQ(0, pl_sock_event_select(&ev, c.ours, PL_FD_READ));
  EXPECT_EQ(PL_WAIT_TIMEOUT, wait_one(&ev, kQuiet));
  shutdown(c.peer, SHUT_RDWR);
  ASSERT_EQ(1u, wait_one(&ev, kBound));
  EXPECT_EQ(PL_FD_READ, occurred(&ev));
  ASSERT_EQ(0, pl_sock_event_clear(&ev));
  EXPECT_EQ(0, recv(c.ours, buf, 1, 0));
}

// A pause clears the selection like a clear but keeps the socket
// non-blocking, and the selection that follows switches no mode: a socket
// the event already holds non-blocking is left as it is. A clear lets it go.
TEST_F(SockEvent, PauseKeepsTheModeForTheNextSelection) {
  conn c = connect_pair();
  pl_sock_event ev;
  pl_sock_event_init(&ev);
  EXPECT_FALSE(pl_sock_event_holds_nonblocking(&ev, c.ours));
  ASSERT_EQ(0, pl_sock_event_select(&ev, c.ours, PL_FD_READ | PL_FD_CLOSE));
  EXPECT_TRUE(pl_sock_event_holds_nonblocking(&ev, c.ours));

  send_byte(c.peer);
  ASSERT_EQ(1u, wait_one(&ev, kBound));
  pl_sock_event_pause(&ev);
  EXPECT_EQ(PL_WAIT_TIMEOUT, wait_one(&ev, kQuiet)) << "nothing is selected while paused";
  EXPECT_EQ(0u, occurred(&ev));
  EXPECT_NE(0, fcntl(c.ours, F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(pl_sock_event_holds_nonblocking(&ev, c.ours));
  char b;
  ASSERT_EQ(1, recv(c.ours, &b, 1, 0));

  // Made blocking behind the event's back: the next selection does not look.
  ASSERT_EQ(0, fcntl(c.ours, F_SETFL, fcntl(c.ours, F_GETFL) & ~O_NONBLOCK));
  ASSERT_EQ(0, pl_sock_event_select(&ev, c.ours, PL_FD_READ));
  EXPECT_EQ(0, fcntl(c.ours, F_GETFL) & O_NONBLOCK);
  send_byte(c.peer);
  ASSERT_EQ(1u, wait_one(&ev, kBound));
  EXPECT_EQ(PL_FD_READ, occurred(&ev));

  ASSERT_EQ(0, pl_sock_event_clear(&ev));
  EXPECT_FALSE(pl_sock_event_holds_nonblocking(&ev, c.ours));
  ASSERT_EQ(0, pl_sock_event_select(&ev, c.ours, PL_FD_READ));
  EXPECT_NE(0, fcntl(c.ours, F_GETFL) & O_NONBLOCK) << "after a clear the selection switches again";
}

TEST_F(SockEvent, WakeEventIsAutoResetAndWinsOverSockets) {
  conn c = connect_pair();
  pl_sock_event ev;
  pl_sock_event_init(&ev);
  ASSERT_EQ(0, pl_sock_event_select(&ev, c.ours, PL_FD_READ | PL_FD_CLOSE));

  pl_wake_event_set(&wake_);
  pl_wake_event_set(&wake_);  // two sets before a wait are one wake
  EXPECT_EQ(0u, wait_one(&ev, kBound));
  EXPECT_EQ(PL_WAIT_TIMEOUT, wait_one(&ev, kQuiet));

  // The lowest ready entry is reported: the wake before the socket.
  send_byte(c.peer);
  ASSERT_EQ(1u, wait_one(&ev, kBound));
  pl_wake_event_set(&wake_);
  EXPECT_EQ(0u, wait_one(&ev, kBound));
  EXPECT_EQ(1u, wait_one(&ev, kBound));

  // A set from another thread ends a wait that is already blocked.
  ASSERT_EQ(PL_FD_READ, occurred(&ev));
  ASSERT_EQ(0, pl_sock_event_clear(&ev));
  std::thread waker([this] { pl_wake_event_set(&wake_); });
  EXPECT_EQ(0u, wait_one(&ev, kBound));
  waker.join();
}

TEST_F(SockEvent, WaitsOnSixtyThreeSockets) {
  constexpr uint32_t n = PL_SOCK_EVENT_WAIT_MAX;
  std::vector<conn> conns;
  std::vector<pl_sock_event> evs(n + 1);
  std::vector<pl_sock_event*> list;
  for (uint32_t i = 0; i <= n; i++) {
    conns.push_back(connect_pair());
    pl_sock_event_init(&evs[i]);
    ASSERT_EQ(0, pl_sock_event_select(&evs[i], conns[i].ours, PL_FD_READ | PL_FD_CLOSE));
    list.push_back(&evs[i]);
  }
  EXPECT_EQ(PL_WAIT_FAILED, pl_sock_event_wait(&wake_, list.data(), n + 1, kQuiet));

  // Every socket is ready at once; each wait reports the lowest one left,
  // and clearing it moves the wait on to the next.
  for (uint32_t i = n; i-- > 0;) {
    if (i % 2) send_byte(conns[i].peer);
    else shutdown(conns[i].peer, SHUT_RDWR);
  }
  for (uint32_t i = 0; i < n; i++) ASSERT_EQ(1u, pl_sock_event_wait(nullptr, &list[i], 1, kBound)) << i;
  for (uint32_t i = 0; i < n; i++) {
    SCOPED_TRACE(testing::Message() << "socket " << i);
    uint32_t k = pl_sock_event_wait(&wake_, list.data(), n, kBound);
    ASSERT_EQ(i + 1, k);
    EXPECT_EQ(i % 2 ? PL_FD_READ : PL_FD_CLOSE, occurred(list[k - 1]));
    ASSERT_EQ(0, pl_sock_event_clear(list[k - 1]));
  }
  EXPECT_EQ(PL_WAIT_TIMEOUT, pl_sock_event_wait(&wake_, list.data(), n, kQuiet));
}

TEST_F(SockEvent, WaitTimesOut) {
  conn c = connect_pair();
  pl_sock_event ev;
  pl_sock_event_init(&ev);
  ASSERT_EQ(0, pl_sock_event_select(&ev, c.ours, PL_FD_READ | PL_FD_CLOSE));
  for (uint32_t ms : {0u, 250u}) {
    SCOPED_TRACE(ms);
    uint32_t start = pl_tick_ms();
    EXPECT_EQ(PL_WAIT_TIMEOUT, wait_one(&ev, ms));
    uint32_t spent = pl_tick_ms() - start;
    EXPECT_GE(spent, ms);
    EXPECT_LT(spent, ms + 1000);
  }
  // No wake event and nothing selected: only the time-out can end it.
  pl_sock_event none;
  pl_sock_event_init(&none);
  pl_sock_event* list[] = {&none};
  EXPECT_EQ(PL_WAIT_TIMEOUT, pl_sock_event_wait(nullptr, list, 1, kQuiet));
}

TEST_F(SockEvent, FailuresGiveSocketErrorNumbers) {
  conn c = connect_pair();
  pl_sock_event ev;
  pl_sock_event_init(&ev);

  int closed = dup(c.ours);
  close(closed);
  EXPECT_EQ(PL_WSAENOTSOCK, pl_sock_event_select(&ev, closed, PL_FD_READ));  // not a socket

  ASSERT_EQ(0, pl_sock_event_select(&ev, c.ours, PL_FD_READ | PL_FD_CLOSE));
  send_byte(c.peer);
  ASSERT_EQ(1u, wait_one(&ev, kBound));
  pl_fault_inject(PL_CALL_NETEVENTS, 1, ENOMEM);
  uint32_t what = 0xDEAD;
  EXPECT_EQ(PL_WSAENOBUFS, pl_sock_event_enum(&ev, &what));
  EXPECT_EQ(0u, what);
  EXPECT_EQ(PL_FD_READ, occurred(&ev));  // the failure lost nothing

  pl_fault_inject(PL_CALL_POLL, 1, EINVAL);
  EXPECT_EQ(PL_WAIT_FAILED, wait_one(&ev, kBound));

  pl_wake_event w;
  pl_fault_inject(PL_CALL_EVENT, 1, EMFILE);
  EXPECT_FALSE(pl_wake_event_init(&w));
  EXPECT_EQ(-1, w.fd);
}

}  // namespace
