// The closes of both kinds: their results and log lines for handles that are
// no open channel, how long a close takes whatever other channels do (and a
// status delivery beside a stuck connect), two closes of one handle at once,
// and a close from the channel's own send task.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "cmd_channel_fixture.h"
#include "qzZibChannelTable.h"
#include "qzZibClientApi.h"
#include "qzZibSyncChannel.h"
#include "qzZibSyncTask.h"
#include "qz_status_fixture.h"

namespace {

using qztest::StsRecorder;
using Clock = std::chrono::steady_clock;

void* const kMinusOne = reinterpret_cast<void*>(-1);

std::string piece(const std::string& msg, uint32_t seq) { return qztest::chunk(qztest::status_body(msg, seq)); }

class Closes : public qztest::StatusFixture {
 protected:
  // A command channel that is open and idle: the peer answers the handshake
  // and then stays silent.
  void* idle_command() {
    qztest::PeerScript s;
    qztest::answer_handshake(s);
    peer.script(s);
    qzZibOpenParam p = qztest::plain_param(peer);
    void* h = qzZIBopenCmdChannelML(&p);
    EXPECT_NE(h, kMinusOne);
    return h;
  }
  // A started status channel in queue mode that nothing arrives on.
  void* idle_status() { return start(0, {}); }
};

// ---- the close exports for handles that are no open channel ------------------

std::string pointer_text(const void* p) {
  char buf[32];
  snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

TEST_F(Closes, ExportsOnHandlesThatAreNoChannel) {
  const struct {
    const char* name;
    void* handle;
    uint32_t close, close_ex;
    bool ex_logs;
    int not_convert;  // qzZIBdbgNotConvertExternal
  } rows[] = {
      {"NULL", nullptr, 0xFFFC, 1, true, 0},
      {"-1", kMinusOne, 0xFFFC, 1, false, 0},
      {"a free slot", &qzZibChannelTable[5], 1, 1, true, 1},
      {"a pointer inside a slot", reinterpret_cast<char*>(&qzZibChannelTable[5]) + 4, 0xFFFC, 1, true, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    qztest::LibLog lines;
    EXPECT_EQ(qzZIBcloseChannel(r.handle), r.close);
    EXPECT_EQ(qzZIBcloseChannelEx(r.handle), r.close_ex);
    const std::string p = pointer_text(r.handle);
    EXPECT_EQ(lines.count("QELM close reqest (qzZIBcloseChannel) socket = " + p + "\n"), 1u);
    EXPECT_EQ(lines.count("QELM close reqest (qzZIBcloseChannelEx) socket = " + p + "\n"), r.ex_logs ? 1u : 0u);
    EXPECT_EQ(lines.count("(qzZIBcloseSync)") + lines.count("(qzZIBcloseAsync)"), 0u) << "no close of a kind ran";
    EXPECT_EQ(qzZIBdbgNotConvertExternal(r.handle), r.not_convert);
  }
  EXPECT_EQ(qzZibChannelTable[5].flags, uint32_t{QZ_ZIB_CH_NO_EXTERNAL}) << "the free slot took the flag";
  EXPECT_EQ(qzZibChannelTable[5].kind, QZ_ZIB_KIND_FREE);
}

// ---- how long a close takes ------------------------------------------------------

constexpr auto kTarget = std::chrono::milliseconds(100);
// The bound the tests hold a close to; the figure printed is the one to
// compare with the target, the bound leaves room for slow builds.
constexpr auto kBound = std::chrono::milliseconds(500);

// Runs the close on a thread of its own and gives how long it took, or
// nothing when it had not returned after 3 s (unblock() then lets it go).
template <typename Unblock>
std::chrono::milliseconds timed_close(void* h, const char* what, Unblock unblock) {
  const auto t0 = Clock::now();
  auto closed = std::async(std::launch::async, [h] { return qzZIBcloseChannel(h); });
  if (closed.wait_for(std::chrono::seconds(3)) != std::future_status::ready) unblock();
  EXPECT_EQ(closed.get(), 0u);
  const std::chrono::duration<double, std::milli> took = Clock::now() - t0;
  std::cout << "[ figure ] close of " << what << ": " << took.count() << " ms (target under " << kTarget.count()
            << " ms)\n";
  return std::chrono::duration_cast<std::chrono::milliseconds>(took);
}

// A listener whose accept queue is full: a connect to it neither completes
// nor fails until the listener goes.
class StuckListener {
 public:
  StuckListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bind(fd_, reinterpret_cast<sockaddr*>(&a), n);
    listen(fd_, 0);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    filler_ = socket(AF_INET, SOCK_STREAM, 0);
    connect(filler_, reinterpret_cast<sockaddr*>(&a), n);
  }
  ~StuckListener() { let_go(); }
  // The waiting connect is refused at its next try.
  void let_go() {
    if (fd_ >= 0) close(fd_);
    if (filler_ >= 0) close(filler_);
    fd_ = filler_ = -1;
  }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1, filler_ = -1;
  uint16_t port_ = 0;
};

// A command channel open to the listener, on a thread of its own.
std::future<void*> open_on_another_thread(const StuckListener& stuck) {
  return std::async(std::launch::async, [&stuck] {
    qzZibOpenParam p{};
    p.host = "127.0.0.1";
    p.port = stuck.port();
    return qzZIBopenCmdChannelML(&p);
  });
}

TEST_F(Closes, IdleChannelWhileAnotherOpenIsStuckInItsConnect) {
  void* idle = idle_command();
  StuckListener stuck;
  auto stuck_open = open_on_another_thread(stuck);
  ASSERT_EQ(stuck_open.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "the connect did not stall here";
  EXPECT_LT(timed_close(idle, "an idle command channel while another open is stuck in connect",
                        [&stuck] { stuck.let_go(); }),
            kBound);
  stuck.let_go();
  ASSERT_EQ(stuck_open.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(stuck_open.get(), kMinusOne);
}

// The stuck connect holds no lock that the receive task needs: a status
// message that arrives meanwhile on another channel is delivered at once.
TEST_F(Closes, StatusDeliveryGoesOnWhileAnotherOpenIsStuckInItsConnect) {
  const std::string A = qztest::qelm(0x0100, 0x1000, "A"), B = qztest::qelm(0x0100, 0x1000, "B");
  qztest::PeerScript s;
  qztest::status_start(s).send(piece(A, 1)).await_release().send(piece(B, 2));
  peer.script(s);
  qzZibOpenParamEx p = record(1);
  void* h = qzZIBopenAsyncEx(&p);
  ASSERT_NE(h, kMinusOne);
  ASSERT_TRUE(StsRecorder::get().wait_for(1));
  StuckListener stuck;
  auto stuck_open = open_on_another_thread(stuck);
  ASSERT_EQ(stuck_open.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "the connect did not stall here";
  peer.release();
  const auto t0 = Clock::now();
  EXPECT_TRUE(StsRecorder::get().wait_for(2, 3000)) << "the delivery waited for the stuck connect";
  const std::chrono::duration<double, std::milli> took = Clock::now() - t0;
  std::cout << "[ figure ] status message delivered while another open is stuck in connect: " << took.count()
            << " ms\n";
  EXPECT_EQ(stuck_open.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
      << "the open was still stuck when the message came";
  stuck.let_go();
  ASSERT_EQ(stuck_open.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(stuck_open.get(), kMinusOne);
  const std::vector<qztest::Delivery> got = StsRecorder::get().got();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].message, B);
}

// A status callback that holds on until the test lets it go.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool inside = false, open = false;
} gate;

void wait_at_gate(void* message) {
  qzZibMsgFree(message);
  std::unique_lock<std::mutex> l(gate.m);
  gate.inside = true;
  gate.cv.notify_all();
  gate.cv.wait_for(l, std::chrono::seconds(5), [] { return gate.open; });
}

void open_gate() {
  std::lock_guard<std::mutex> l(gate.m);
  gate.open = true;
  gate.cv.notify_all();
}

TEST_F(Closes, IdleChannelsWhileAStatusCallbackOfAnotherSleeps) {
  void* idle_cmd = idle_command();
  void* idle_sts = idle_status();
  ASSERT_NE(idle_sts, nullptr);
  qztest::PeerScript s;
  qztest::status_start(s).send(piece(qztest::qelm(0x0100, 0x1000, "A"), 1));
  peer.script(s);
  qzZibOpenParamEx p = record(1);
  p.callback = reinterpret_cast<qzZibCallback>(&wait_at_gate);
  void* sleeping = qzZIBopenAsyncEx(&p);
  ASSERT_NE(sleeping, kMinusOne);
  {
    std::unique_lock<std::mutex> l(gate.m);
    ASSERT_TRUE(gate.cv.wait_for(l, std::chrono::seconds(5), [] { return gate.inside; }));
  }
  EXPECT_LT(timed_close(idle_cmd, "an idle command channel while a status callback sleeps", open_gate), kBound);
  EXPECT_LT(timed_close(idle_sts, "an idle status channel while a status callback sleeps", open_gate), kBound);
  open_gate();
}

TEST_F(Closes, StatusChannelWhoseReadIsStalled) {
  qztest::PeerScript s;
  qztest::status_start(s).send("100\r\nabcde").await_release();
  peer.script(s);
  qzZibOpenParamEx p = record(1);
  void* h = qzZIBopenAsyncEx(&p);
  ASSERT_NE(h, kMinusOne);
  // Nothing outside shows the task inside the read; the chunk head is on the
  // wire once the start returned, so a short pause lets the task reach it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const uint32_t blocks = qzZibHeapBlocks();
  EXPECT_LT(timed_close(h, "a status channel whose read is stalled", [this] { peer.release(); }), kBound);
  EXPECT_LE(qzZibHeapBlocks(), blocks);
  EXPECT_FALSE(StsRecorder::get().wait_for(1, 100)) << "the read that the close broke delivers nothing";
  peer.release();
}

// ---- two closes of one handle at once ------------------------------------------------

// Descriptor 0 of the process, to see that no close ever closes it.
struct DescriptorZero {
  DescriptorZero() {
    if (fcntl(0, F_GETFD) == -1) opened = open("/dev/null", O_RDONLY) == 0;
    fstat(0, &before);
  }
  ~DescriptorZero() {
    if (opened) close(0);
  }
  bool intact() const {
    struct stat now {};
    return fstat(0, &now) == 0 && now.st_ino == before.st_ino && now.st_dev == before.st_dev;
  }
  bool opened = false;
  struct stat before {};
};

// Runs both at the same moment; their results.
template <typename A, typename B>
std::pair<uint32_t, uint32_t> at_once(A a, B b) {
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  auto fa = std::async(std::launch::async, [start, a] {
    start.wait();
    return a();
  });
  auto fb = std::async(std::launch::async, [start, b] {
    start.wait();
    return b();
  });
  go.set_value();
  return {fa.get(), fb.get()};
}

TEST_F(Closes, TwoClosesOfOneHandleDoTheWorkOnce) {
  DescriptorZero zero;
  const struct {
    const char* name;
    bool status;
  } rows[] = {{"command channel", false}, {"status channel", true}};
  for (const auto& r : rows) {
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(std::string(r.name) + ", round " + std::to_string(round));
      const uint32_t blocks = qzZibHeapBlocks();
      void* h = r.status ? idle_status() : idle_command();
      ASSERT_NE(h, nullptr);
      const auto [a, b] = at_once([h] { return qzZIBcloseChannel(h); }, [h] { return qzZIBcloseChannelEx(h); });
      EXPECT_EQ(a + b, 1u) << "one close gives 0, the other 1: " << a << ", " << b;
      auto* ch = static_cast<qzZibChannel*>(h);
      EXPECT_EQ(qzZibKindOf(ch), QZ_ZIB_KIND_FREE);
      EXPECT_EQ(ch->socket, PL_INVALID_SOCKET);
      EXPECT_EQ(qzZibHeapBlocks(), blocks);
      ASSERT_TRUE(zero.intact());
    }
  }
}

TEST_F(Closes, ApplicationCloseRacingTheCloseAllOfTheUnload) {
  DescriptorZero zero;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    const uint32_t blocks = qzZibHeapBlocks();
    void* h = idle_command();
    ASSERT_NE(h, kMinusOne);
    const auto [app, all] = at_once([h] { return qzZIBcloseChannel(h); }, [] { return qzZibCloseAllCmd(); });
    EXPECT_LE(app, 1u);
    EXPECT_EQ(all, 0u) << "no channel was left running";
    EXPECT_EQ(qzZibKindOf(static_cast<qzZibChannel*>(h)), QZ_ZIB_KIND_FREE);
    EXPECT_EQ(qzZibHeapBlocks(), blocks);
    ASSERT_TRUE(zero.intact());
  }
}

// ---- a late close of a handle whose slot an open takes again ---------------------------

// Holds the thread that plays a part at the first time it reaches its step
// of taking a claim, until the test lets it go on.
struct ClaimSteps {
  enum Part { None, LateClose, Open };
  struct Hold {
    Part part;
    qzZibClaimStep step;
    bool reached = false, go = false;
  };
  std::mutex m;
  std::condition_variable cv;
  Hold holds[3] = {{LateClose, QZ_ZIB_CLAIM_SAW_KIND}, {LateClose, QZ_ZIB_CLAIM_TAKEN}, {Open, QZ_ZIB_OPEN_SAW_FREE}};

  static ClaimSteps& get() {
    static ClaimSteps steps;
    return steps;
  }
  static thread_local Part part;
  static void hook(qzZibClaimStep step, const qzZibChannel*) {
    ClaimSteps& s = get();
    std::unique_lock<std::mutex> l(s.m);
    for (Hold& h : s.holds) {
      if (h.part != part || h.step != step || h.reached) continue;
      h.reached = true;
      s.cv.notify_all();
      s.cv.wait_for(l, std::chrono::seconds(5), [&h] { return h.go; });
    }
  }
  bool reached(int i) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, std::chrono::seconds(5), [this, i] { return holds[i].reached; });
  }
  void let_go(int i) {
    std::lock_guard<std::mutex> l(m);
    holds[i].go = true;
    cv.notify_all();
  }
  void let_all_go() {
    for (int i = 0; i < 3; ++i) let_go(i);
  }
};
thread_local ClaimSteps::Part ClaimSteps::part = ClaimSteps::None;

// Close C of handle H has seen the old channel's kind; close B of H frees
// the slot; open D finds the slot free; C takes the claim; D goes on. D
// must not share the claim with C: C answers as for a handle that is no
// channel, and D's channel goes on working.
TEST_F(Closes, LateCloseOfAnOldHandleLeavesTheOpenThatTookItsSlot) {
  ClaimSteps& steps = ClaimSteps::get();
  void* h = idle_command();
  ASSERT_NE(h, kMinusOne);
  qzZibSetClaimStepHook(&ClaimSteps::hook);
  auto late_close = std::async(std::launch::async, [h] {
    ClaimSteps::part = ClaimSteps::LateClose;
    return qzZIBcloseChannel(h);
  });
  ASSERT_TRUE(steps.reached(0)) << "the late close never looked at the kind";
  EXPECT_EQ(qzZIBcloseChannel(h), 0u) << "the first close";

  qztest::PeerScript s;
  qztest::answer_handshake(s).await_request().send(qztest::command_reply(qztest::qelm(0x0101, 0x1000, 0, "pong")));
  peer.script(s);
  auto opened = std::async(std::launch::async, [this] {
    ClaimSteps::part = ClaimSteps::Open;
    qzZibOpenParam p = qztest::plain_param(peer);
    return qzZIBopenCmdChannelML(&p);
  });
  const bool open_reached = steps.reached(2);
  steps.let_go(0);
  const bool close_claimed = steps.reached(1);
  steps.let_go(2);
  void* d = opened.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? opened.get() : nullptr;
  steps.let_all_go();
  const uint32_t late = late_close.get();
  qzZibSetClaimStepHook(nullptr);
  ASSERT_TRUE(open_reached) << "the open never saw the slot free";
  ASSERT_TRUE(close_claimed) << "the late close never took the claim";

  EXPECT_EQ(late, 1u) << "the late close found no channel of its own";
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d, kMinusOne);
  EXPECT_EQ(qzZibKindOf(static_cast<qzZibChannel*>(d)), QZ_ZIB_KIND_COMMAND);
  const std::string command = qztest::qelm(0x0101, 0x1000, 0, "ping");
  void* msg = qzZIBallocQelmMsg(static_cast<uint32_t>(command.size()));
  memcpy(msg, command.data(), command.size());
  void* reply = nullptr;
  uint32_t reply_length = 0;
  EXPECT_EQ(qzZIBsyncSendQelmMsg(d, msg, static_cast<uint32_t>(command.size()), &reply, 0, &reply_length), 0u)
      << "the new channel's round trip";
  if (reply) qzZIBdeallocQelmMsg(reply);
  EXPECT_EQ(qzZIBcloseChannel(d), 0u);
}

// ---- a close from the channel's own send task ------------------------------------------

std::atomic<void*> close_from_trace{nullptr};
std::atomic<uint32_t> trace_close_result{99};
void close_in_trace(void*, uint32_t direction, const uint8_t*, uint32_t) {
  if (direction != 1) return;
  if (void* h = close_from_trace.exchange(nullptr)) trace_close_result = qzZIBcloseChannel(h);
}

TEST_F(Closes, CommandChannelClosedFromItsOwnSendTask) {
  const uint32_t blocks = qzZibHeapBlocks();
  void* h = idle_command();
  ASSERT_NE(h, kMinusOne);
  auto* ch = static_cast<qzZibChannel*>(h);
  ch->trace = &close_in_trace;
  close_from_trace = h;
  // Read before the command goes: the task clears the slot as it ends.
  const std::string task = "/proc/self/task/" + std::to_string(ch->cmd.send_task_id);
  const std::string command = qztest::qelm(0x0101, 0x1000, 0xFFFF, "no reply");
  void* msg = qzZIBallocQelmMsg(static_cast<uint32_t>(command.size()));
  memcpy(msg, command.data(), command.size());
  ASSERT_EQ(qzZIBsendQelmCommand(ch, msg, static_cast<uint32_t>(command.size())), 0u);
  for (int i = 0; i < 5000 && trace_close_result == 99; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(trace_close_result.load(), 0u) << "the close returned on the send task";
  struct stat st {};
  for (int i = 0; i < 5000 && stat(task.c_str(), &st) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_NE(stat(task.c_str(), &st), 0) << "the send task ended";
  EXPECT_EQ(qzZibKindOf(ch), QZ_ZIB_KIND_FREE) << "the task released the channel as it ended";
  EXPECT_EQ(qzZibHeapBlocks(), blocks);
  EXPECT_EQ(qzZIBcloseChannel(h), 1u);
}


// ---- a close from a status channel's trace callback on the receive task ---------------

std::atomic<void*> close_from_status_trace{nullptr};
std::atomic<uint32_t> status_trace_close_result{99};
void close_in_status_trace(void*, uint32_t direction, const uint8_t*, uint32_t) {
  if (direction != QZ_ZIB_TRACE_RECEIVED) return;
  if (void* h = close_from_status_trace.exchange(nullptr)) status_trace_close_result = qzZIBcloseChannel(h);
}

TEST_F(Closes, StatusChannelClosedFromItsTraceOnTheReceiveTask) {
  const uint32_t blocks = qzZibHeapBlocks();
  qztest::PeerScript s;
  qztest::status_start(s).pause_ms(200).send("HTTP/1.1 503 Busy\r\n\r\n");
  peer.script(s);
  qzZibOpenParamEx p = record(0);
  p.size = sizeof p;
  p.trace_callback = &close_in_status_trace;  // does nothing until the handle is set
  void* h = qzZIBopenAsyncEx(&p);
  ASSERT_NE(h, kMinusOne);
  auto* ch = static_cast<qzZibChannel*>(h);
  close_from_status_trace = h;
  for (int i = 0; i < 5000 && status_trace_close_result == 99; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(status_trace_close_result.load(), 0u) << "the close returned on the receive task";
  // The task goes on after the callback; nothing of the closed channel may
  // be touched then, and nothing of it is delivered (a node left in the
  // cleared slot would show among the heap blocks).
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(qzZibKindOf(ch), QZ_ZIB_KIND_FREE);
  EXPECT_EQ(qzZibHeapBlocks(), blocks);
  EXPECT_EQ(qzZIBcloseChannel(h), 1u);
}

}  // namespace
