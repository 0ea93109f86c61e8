#include "qzZibHttp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "pl_sockevent.h"
#include "qzZibLibHeap.h"
#include "qzZibUmbirical.h"
#include "qz_channel_fixture.h"

namespace {

struct Trace {
  std::vector<std::pair<uint32_t, std::string>> calls;
  static void record(void* user, uint32_t direction, const uint8_t* bytes, uint32_t length) {
    static_cast<Trace*>(user)->calls.emplace_back(direction, std::string(reinterpret_cast<const char*>(bytes), length));
  }
};

class Http : public qztest::ChannelFixture {
 protected:
  qzZibChannel* open_traced(int32_t kind, uint32_t recv_timeout = QZ_ZIB_NO_TIMEOUT) {
    qzZibChannel* ch = open(kind, recv_timeout);
    if (ch) {
      ch->trace = Trace::record;
      ch->trace_user_data = &trace;
    }
    return ch;
  }
  // The reply or stream piece the channel reads; "" when none.
  static std::string take(void* body, int32_t length) {
    std::string s = body && length > 0 ? std::string(static_cast<char*>(body), static_cast<size_t>(length)) : "";
    if (body) qzZibHeapFree(body);
    return s;
  }
  Trace trace;
};

std::string official_loopback_name() {
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  addrinfo* res = nullptr;
  if (getaddrinfo("localhost", nullptr, &hints, &res) != 0) return "";
  std::string name = res->ai_canonname ? res->ai_canonname : "";
  freeaddrinfo(res);
  return name;
}

std::string head(const char* path, const std::string& host, size_t length) {
  return std::string("POST ") + path + " HTTP/1.1\r\nHost:" + host +
         ":8080\r\nContent-Type: application/binary\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

TEST_F(Http, RequestsAreByteExact) {
  const std::string message("\x01\x00\x02\xF1\x60\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 16);
  const std::string frame = std::string("\x00\x06\xFE\x01\x00\x00\x00\x10", 8) + message;
  const std::string nego("\x00\x02\x64\x01\x00\x00\x00\x02vv", 10);
  enum Post { DataFrame, Status, StatusUnresolved, Nego };
  struct Row {
    const char* name;
    Post post;
    int32_t kind;
    const char* path;
    bool records;  // the socket error goes into the channel's result info
  } rows[] = {
      {"command data frame", DataFrame, QZ_ZIB_KIND_COMMAND, "/zib/command", true},
      {"status", Status, QZ_ZIB_KIND_STATUS, "/zib/status", true},
      {"status, loopback name unresolved", StatusUnresolved, QZ_ZIB_KIND_STATUS, "/zib/status", true},
      {"negotiation, command channel", Nego, QZ_ZIB_KIND_COMMAND, "/zib/command", false},
      {"negotiation, status channel", Nego, QZ_ZIB_KIND_STATUS, "/zib/status", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    trace.calls.clear();
    const size_t conn = peer.connections();
    qzZibChannel* ch = open_traced(r.kind);
    ASSERT_NE(ch, nullptr);
    ch->server.port = htons(8080);  // the Host line names the server's port
    ch->info.socket_error = 999;
    int err = -1;
    uint32_t sent = 0;
    std::string host = ch->host_name;
    std::string body = r.post == Nego ? nego : frame;
    switch (r.post) {
      case DataFrame:
        sent = qzZibUmbiricalSend(ch, message.data(), 16, &err);
        break;
      case Status:
        if (!official_loopback_name().empty()) host = official_loopback_name();
        sent = qzZibHttpPostStatus(ch, frame.data(), 24, &err);
        break;
      case StatusUnresolved:
        pl_fault_inject(PL_CALL_RESOLVE, 1, 0);
        sent = qzZibHttpPostStatus(ch, frame.data(), 24, &err);
        break;
      case Nego:
        sent = qzZibHttpPostNego(ch, nego.data(), 10, &err);
        break;
    }
    const std::string expected = head(r.path, host, body.size()) + body;
    EXPECT_EQ(sent, expected.size());
    ASSERT_TRUE(peer.wait_received(expected.size(), conn));
    EXPECT_EQ(peer.received(conn), expected);
    ASSERT_EQ(trace.calls.size(), 1u);
    EXPECT_EQ(trace.calls[0].first, QZ_ZIB_TRACE_SENT);
    EXPECT_EQ(trace.calls[0].second, expected);
    EXPECT_EQ(ch->info.socket_error, r.records ? 0u : 999u);
    qzZibCloseSocket(ch, nullptr);
  }
}

TEST_F(Http, PostFailures) {
  qzZibChannel* ch = open_traced(QZ_ZIB_KIND_COMMAND);
  ASSERT_NE(ch, nullptr);
  int err = 0;
  EXPECT_EQ(qzZibHttpPostCommand(ch, "x", 0, &err), 0u);
  EXPECT_EQ(qzZibHttpPostCommand(ch, nullptr, 4, &err), 0u);
  EXPECT_EQ(qzZibHttpPostCommand(nullptr, "x", 1, &err), 0u);
  EXPECT_TRUE(trace.calls.empty());
  pl_fault_inject(PL_CALL_SEND, 1, ECONNRESET);
  EXPECT_EQ(qzZibHttpPostCommand(ch, "abcd", 4, &err), 0u);
  EXPECT_EQ(err, PL_WSAECONNRESET);
  EXPECT_EQ(ch->info.socket_error, 10054u);
  EXPECT_EQ(peer.received(), "");
  // A channel of no known kind has no transport.
  ch->kind = 5;
  EXPECT_EQ(qzZibTransportFind(ch), nullptr);
  EXPECT_EQ(qzZibTransportSend(ch, "abcd", 4, &err), 0u);
  ch->kind = QZ_ZIB_KIND_COMMAND;
}

// The reply reader's step lines: step number and its source line.
constexpr int kStep1 = 1, kStep2 = 2, kStep3 = 3, kStep4 = 4;
constexpr int kNoStep = 0;

std::string step_line(int step, int err) {
  static const int source_line[] = {0, 477, 500, 540, 585};
  char line[128];
  snprintf(line, sizeof line, "[ZIB] reply recv (step%d) error (0x%08x)\nsrc\\qzZibHttp:%d\n", step,
           static_cast<unsigned>(err), source_line[step]);
  return line;
}

TEST_F(Http, ReplyReader) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nServer: z\r\n\r\nhello";
  struct Row {
    const char* name;
    std::string reply;
    size_t split;      // 0: one write
    bool reset;        // the peer resets after the reply
    int32_t result;
    std::string body;
    int step;          // the step line logged, kNoStep when none
    bool size_zero;    // "[ZIB] reply recv size == 0" logged
  } rows[] = {
      {"Content-Length first", ok, 0, false, 5, "hello", kNoStep, false},
      {"404 with a body", "HTTP/1.1 404 Not Found\r\nX: 1\r\nContent-Length: 3\r\n\r\nabc", 0, false, 3, "abc",
       kNoStep, false},
      {"last Content-Length wins", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nContent-Length: 2\r\n\r\nab", 0, false,
       2, "ab", kNoStep, false},
      {"Content-Length of another case", "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nab", 0, false, 0, "",
       kStep3, true},
      {"no Content-Length", "HTTP/1.1 200 OK\r\nServer: z\r\n\r\n", 0, false, 0, "", kStep3, true},
      {"one byte at a time", ok, 1, false, 5, "hello", kNoStep, false},
      {"above the bound", "HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\n", 0, false, 0, "", kStep3, false},
      {"reset in the status line", "HTTP/1.1 2", 0, true, 0, "", kStep1, false},
      {"reset in the headers", "HTTP/1.1 200 OK\r\nContent-Le", 0, true, 0, "", kStep2, false},
      {"reset in the body", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", 0, true, 0, "", kStep3, false},
  };
  for (uint32_t timeout : {QZ_ZIB_NO_TIMEOUT, 5000u}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(testing::Message() << r.name << (timeout == QZ_ZIB_NO_TIMEOUT ? "" : ", with time-out"));
      qztest::LibLog lines;
      qztest::PeerScript s;
      s.send_split(r.reply, r.split);
      if (r.reset) s.reset();
      peer.script(s);
      qzZibChannel* ch = open_traced(QZ_ZIB_KIND_COMMAND, timeout);
      ASSERT_NE(ch, nullptr);
      if (r.reset) {
        ASSERT_TRUE(peer.wait_done(peer.connections() - 1));
      }
      trace.calls.clear();
      void* body = &body;
      int err = -1;
      const int32_t got = qzZibHttpRecvReply(ch, &body, &err);
      EXPECT_EQ(got, r.result);
      if (r.result == 0) {
        EXPECT_EQ(body, nullptr);
      }
      EXPECT_EQ(take(body, got), r.body);
      const int expected_err = r.reset ? PL_WSAECONNRESET : 0;
      EXPECT_EQ(err, expected_err);
      EXPECT_EQ(ch->info.socket_error, static_cast<uint32_t>(expected_err));
      for (int step : {kStep1, kStep2, kStep3, kStep4})
        EXPECT_EQ(lines.count(step_line(step, expected_err)), step == r.step ? 1u : 0u) << step;
      EXPECT_EQ(lines.count("[ZIB] reply recv size == 0\n"), r.size_zero ? 1u : 0u);
      if (r.result > 0) {
        ASSERT_EQ(trace.calls.size(), 1u);
        EXPECT_EQ(trace.calls[0].first, QZ_ZIB_TRACE_RECEIVED);
        EXPECT_EQ(trace.calls[0].second, r.reply);
      }
      qzZibCloseSocket(ch, nullptr);
    }
  }
}

TEST_F(Http, LineEndsAfterABodyAreTaken) {
  const std::string first = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc";
  const std::string second = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nxy";
  peer.script(qztest::PeerScript().send(first + "\r\n\n" + second));
  qzZibChannel* ch = open(QZ_ZIB_KIND_COMMAND);
  ASSERT_NE(ch, nullptr);
  ASSERT_TRUE(peer.wait_done());
  void* body = nullptr;
  int err = 0;
  int32_t got = qzZibHttpRecvReply(ch, &body, &err);
  EXPECT_EQ(take(body, got), "abc");
  uint8_t next = 0;
  ASSERT_EQ(pl_socket_peek(ch->socket, &next), 1);
  EXPECT_EQ(next, 'H');  // the next reply starts clean
  got = qzZibHttpRecvReply(ch, &body, &err);
  EXPECT_EQ(take(body, got), "xy");
}

// Making the first, second, ... receive fail walks through the reader's
// steps in order until the read succeeds: each step can be failed, its line
// names the error of the failing call, and a failure in taking the line ends
// is step 4.
TEST_F(Http, EveryStepCanFail) {
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc\r\n";
  std::vector<int> steps;
  for (unsigned nth = 1; nth < 100; ++nth) {
    const size_t conn = nth - 1;
    SCOPED_TRACE(testing::Message() << "receive " << nth << " fails");
    qztest::LibLog lines;
    peer.script(qztest::PeerScript().send(reply));
    qzZibChannel* ch = open(QZ_ZIB_KIND_COMMAND);
    ASSERT_NE(ch, nullptr);
    ASSERT_TRUE(peer.wait_done(conn));
    ASSERT_TRUE(pl_socket_wait_readable(ch->socket, 5000) == 1);
    pl_fault_inject(PL_CALL_RECV, nth, ECONNRESET);
    void* body = &body;
    int err = 0;
    const int32_t got = qzZibHttpRecvReply(ch, &body, &err);
    pl_fault_clear();
    qzZibCloseSocket(ch, nullptr);
    if (got == 3) {
      EXPECT_EQ(take(body, got), "abc");
      break;
    }
    EXPECT_EQ(got, 0);
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(err, PL_WSAECONNRESET);
    int logged = 0;
    for (int step : {kStep1, kStep2, kStep3, kStep4}) {
      if (lines.count(step_line(step, PL_WSAECONNRESET)) == 1) logged = step;
    }
    ASSERT_NE(logged, 0);
    steps.push_back(logged);
  }
  ASSERT_FALSE(steps.empty());
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
  EXPECT_EQ(std::set<int>(steps.begin(), steps.end()), (std::set<int>{kStep1, kStep2, kStep3, kStep4}));
}

TEST_F(Http, StatusStream) {
  const std::string b26 = "abcdefghijklmnopqrstuvwxyz";
  struct Row {
    const char* name;
    std::string piece;
    int32_t result;
    std::string body;
    std::string traced;  // "" when nothing is traced
  } rows[] = {
      {"chunk with an extension", "1a;x=1\r\n" + b26 + "\r\n", 26, b26, ""},
      {"upper-case chunk size", "1A\r\n" + b26 + "junk\r\n", 26, b26, ""},
      {"end of the stream", "0\r\n\r\n", 0, "", ""},
      {"chunked transfer encoding", "Transfer-Encoding:chunked\r\n", 0, "", "Transfer-Encoding:chunked\r\n"},
      {"transfer encoding with a blank is a chunk size of 0", "Transfer-Encoding: chunked\r\n", 0, "", ""},
      {"response head with a body", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcd\r\n", 4, "abcd",
       "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcd"},
      {"response head without a body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", 0, "",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"},
      {"another status line", "HTTP/1.1 503 Busy\r\n", -1, "", "HTTP/1.1 503 Busy\r\n"},
      {"chunk above the bound", "1000001\r\n", 0, "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    peer.script(qztest::PeerScript().send(r.piece));
    qzZibChannel* ch = open_traced(QZ_ZIB_KIND_STATUS);
    ASSERT_NE(ch, nullptr);
    trace.calls.clear();
    void* body = &body;
    int err = -1;
    const int32_t got = qzZibTransportRecv(ch, &body, &err);
    EXPECT_EQ(got, r.result);
    if (r.result <= 0) {
      EXPECT_EQ(body, nullptr);
    }
    EXPECT_EQ(take(body, got), r.body);
    if (r.traced.empty()) {
      EXPECT_TRUE(trace.calls.empty());
    } else {
      ASSERT_EQ(trace.calls.size(), 1u);
      EXPECT_EQ(trace.calls[0].first, QZ_ZIB_TRACE_RECEIVED);
      EXPECT_EQ(trace.calls[0].second, r.traced);
    }
    qzZibCloseSocket(ch, nullptr);
  }
}

// Exactly n more bytes wait on the socket, and nothing after them.
std::string rest_of(qzZibChannel* ch, size_t n) {
  std::string got;
  char buf[256];
  while (got.size() < n && pl_socket_wait_readable(ch->socket, 5000) == 1) {
    const int r = pl_socket_recv(ch->socket, buf, static_cast<uint32_t>(std::min(sizeof buf, n - got.size())));
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  EXPECT_EQ(pl_socket_wait_readable(ch->socket, 50), 0) << "bytes beyond the rest";
  return got;
}

// A reader takes its head, line or line end and leaves the socket just
// behind it: what follows in the same write is still there, all of it.
TEST_F(Http, ReadsLeaveTheSocketJustBehindWhatTheyTook) {
  struct Row {
    const char* name;
    int32_t kind;
    std::string piece;  // what the reader takes
    std::string next;   // what stays
    int32_t result;
  } rows[] = {
      {"reply head, body above the bound", QZ_ZIB_KIND_COMMAND, "HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\n",
       "BODY BYTES", 0},
      {"reply without Content-Length", QZ_ZIB_KIND_COMMAND, "HTTP/1.1 200 OK\r\nServer: z\r\n\r\n", "body", 0},
      {"response head without a body", QZ_ZIB_KIND_STATUS,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "1a\r\nabcdefghijklmnopqrstuvwxyz\r\n", 0},
      {"another status line", QZ_ZIB_KIND_STATUS, "HTTP/1.1 503 Busy\r\n", "Retry-After: 1\r\n\r\n", -1},
      {"chunked transfer encoding", QZ_ZIB_KIND_STATUS, "Transfer-Encoding:chunked\r\n", "5\r\nhello\r\n", 0},
      {"chunk and its line end", QZ_ZIB_KIND_STATUS, "5\r\nhello\r\n", "6\r\nworld!\r\n", 5},
      {"bytes before the chunk's line end", QZ_ZIB_KIND_STATUS, "5\r\nhellojunk\r\n", "\r\n6\r\n", 5},
      {"chunk above the bound", QZ_ZIB_KIND_STATUS, "1000001\r\n", "abc", 0},
  };
  size_t conn = 0;
  for (uint32_t timeout : {QZ_ZIB_NO_TIMEOUT, 5000u}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(testing::Message() << r.name << (timeout == QZ_ZIB_NO_TIMEOUT ? "" : ", with time-out"));
      peer.script(qztest::PeerScript().send(r.piece + r.next));
      qzZibChannel* ch = open(r.kind, timeout);
      ASSERT_NE(ch, nullptr);
      ASSERT_TRUE(peer.wait_done(conn++));
      void* body = &body;
      int err = 0;
      const int32_t got = qzZibTransportRecv(ch, &body, &err);
      EXPECT_EQ(got, r.result);
      take(got > 0 ? body : nullptr, got);
      EXPECT_EQ(rest_of(ch, r.next.size()), r.next);
      qzZibCloseSocket(ch, nullptr);
    }
  }
}

// The body buffer is a heap block that the fault seam can fail: the
// first, second, ... heap allocation of a read fails in turn (those of the
// kept head text only shorten the trace). A failing body buffer is step 3
// with no socket error, and the body is left on the socket, never received
// into a missing buffer.
TEST_F(Http, BodyBufferCanFail) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n";
  size_t body_failures = 0;
  for (unsigned nth = 1; nth <= 8; ++nth) {
    SCOPED_TRACE(testing::Message() << "heap allocation " << nth << " fails");
    qztest::LibLog lines;
    peer.script(qztest::PeerScript().send(head + "abc"));
    qzZibChannel* ch = open(QZ_ZIB_KIND_COMMAND);
    ASSERT_NE(ch, nullptr);
    ASSERT_TRUE(peer.wait_done(nth - 1));
    pl_fault_inject(PL_CALL_HEAP, nth, ENOMEM);
    void* body = &body;
    int err = -1;
    const int32_t got = qzZibHttpRecvReply(ch, &body, &err);
    pl_fault_clear();
    if (got == 3) {
      EXPECT_EQ(take(body, got), "abc");
      qzZibCloseSocket(ch, nullptr);
      continue;
    }
    EXPECT_EQ(got, 0);
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(lines.count(step_line(kStep3, 0)), 1u);
    EXPECT_EQ(rest_of(ch, 3), "abc");
    ++body_failures;
    qzZibCloseSocket(ch, nullptr);
  }
  EXPECT_EQ(body_failures, 1u) << "one allocation of the read is the body's";
}

// CPU time of the calling thread, in milliseconds.
double thread_cpu_ms() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A slow peer sends a head a few bytes at a time, apart, with 4 MiB queued
// behind it: the reader takes each segment as it comes instead of waiting or
// spinning on bytes it has already seen, then gets the whole body, and the
// next piece is read as well.
TEST_F(Http, SlowHeadBeforeALargeBodyDoesNotStall) {
  const std::string big(4u << 20, 'z');
  struct Row {
    const char* name;
    int32_t kind;
    std::string head;
    std::string after;  // behind the body
  } rows[] = {
      {"status chunk", QZ_ZIB_KIND_STATUS, "400000;ext=slow\r\n", "\r\n3\r\nend\r\n"},
      {"reply", QZ_ZIB_KIND_COMMAND, "HTTP/1.1 200 OK\r\nServer: slow\r\nContent-Length: 4194304\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nend"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    qztest::PeerScript s;
    for (size_t at = 0; at < r.head.size(); at += 3) s.send(r.head.substr(at, 3)).pause_ms(15);
    s.send(big + r.after);
    peer.script(s);
    qzZibChannel* ch = open(r.kind);
    ASSERT_NE(ch, nullptr);
    void* body = nullptr;
    int err = 0;
    const auto wall_start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_ms();
    const int32_t got = qzZibTransportRecv(ch, &body, &err);
    const double cpu = thread_cpu_ms() - cpu_start;
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_start).count();
    ASSERT_EQ(got, static_cast<int32_t>(big.size()));
    EXPECT_TRUE(take(body, got) == big);
    // The head alone takes the peer about 15 ms per 3 bytes; a reader
    // that spins on what it has seen burns that time on the processor.
    EXPECT_LT(cpu, wall / 3) << "cpu " << cpu << " ms, wall " << wall << " ms";
    const int32_t next = qzZibTransportRecv(ch, &body, &err);
    EXPECT_EQ(take(body, next), "end");
    qzZibCloseSocket(ch, nullptr);
  }
}

TEST_F(Http, ResetInTheStatusStream) {
  peer.script(qztest::PeerScript().send("1a\r\nabc").reset());
  qzZibChannel* ch = open(QZ_ZIB_KIND_STATUS);
  ASSERT_NE(ch, nullptr);
  ASSERT_TRUE(peer.wait_done());
  void* body = &body;
  int err = 0;
  EXPECT_EQ(qzZibHttpRecvStatus(ch, &body, &err), 0);
  EXPECT_EQ(body, nullptr);
  EXPECT_EQ(err, PL_WSAECONNRESET);
  EXPECT_EQ(ch->info.socket_error, 10054u);
}

// A timed channel whose peer stops in the middle of a piece still fails
// once its receive time-out has passed, at the step the piece belongs to,
// also where the bytes before the stop were already looked at and taken.
TEST_F(Http, TimedReadsExpireWhenThePeerStopsMidPiece) {
  constexpr uint32_t kTimeout = 200;
  struct Row {
    const char* name;
    int32_t kind;
    std::string sent;
    int step;  // the reply's step line, kNoStep for the status stream
  } rows[] = {
      {"reply status line", QZ_ZIB_KIND_COMMAND, "HTTP/1.1 2", kStep1},
      {"reply header line", QZ_ZIB_KIND_COMMAND, "HTTP/1.1 200 OK\r\nContent-Le", kStep2},
      {"reply header block's last LF", QZ_ZIB_KIND_COMMAND, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r", kStep2},
      {"reply body", QZ_ZIB_KIND_COMMAND, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nab", kStep3},
      {"chunk-size line", QZ_ZIB_KIND_STATUS, "1a\r", kNoStep},
      {"the LF behind a chunk", QZ_ZIB_KIND_STATUS, "3\r\nabc\r", kNoStep},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    qztest::LibLog lines;
    peer.script(qztest::PeerScript().send(r.sent));
    qzZibChannel* ch = open(r.kind, kTimeout);
    ASSERT_NE(ch, nullptr);
    void* body = &body;
    int err = -1;
    const auto start = std::chrono::steady_clock::now();
    const int32_t got = qzZibTransportRecv(ch, &body, &err);
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(got, 0);
    EXPECT_EQ(body, nullptr);
    EXPECT_GE(spent, std::chrono::milliseconds(kTimeout - 5));
    EXPECT_LT(spent, std::chrono::milliseconds(5 * kTimeout));
    EXPECT_EQ(err, 0);  // a time-out is no socket error
    EXPECT_EQ(lines.count("[ZIB] recv time expired (0)\n"), 1u) << lines.text();
    if (r.step != kNoStep) {
      EXPECT_EQ(lines.count(step_line(r.step, 0)), 1u) << lines.text();
    }
    qzZibCloseSocket(ch, nullptr);
  }
}

// Pieces longer than one look at the waiting bytes, and pieces whose ends
// (CR LF, CR LF CR LF) fall across segments or across the edge of a look:
// every read gives its body and leaves the next read its own bytes.
TEST_F(Http, PiecesAcrossLooksAndSegments) {
  const std::string b26 = "abcdefghijklmnopqrstuvwxyz";
  const std::string longer(1100, 'X');
  struct Row {
    std::string name;
    int32_t kind;
    std::string stream;
    std::vector<std::string> bodies;
  };
  std::vector<Row> rows = {
      {"chunks", QZ_ZIB_KIND_STATUS, "1a;x=1\r\n" + b26 + "\r\n3\r\nxyzjunk\r\n5\r\nhello\r\n", {b26, "xyz", "hello"}},
      {"chunk-size line longer than a look", QZ_ZIB_KIND_STATUS, "3;" + longer + "\r\nabc\r\n2\r\nde\r\n",
       {"abc", "de"}},
      {"replies with lines longer than a look", QZ_ZIB_KIND_COMMAND,
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc\r\n\nHTTP/1.1 200 OK\r\nX: " + longer +
           "\r\nContent-Length: 2\r\n\r\nxyHTTP/1.1 " + longer + "\r\nContent-Length: 4\r\n\r\nwxyz",
       {"abc", "xy", "wxyz"}},
  };
  // The header block's end at each place around the edge of the first look
  // (1024 bytes), which the status line and the 4-byte end straddle.
  const std::string status_line = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX: ";
  for (size_t end = 1020; end <= 1028; ++end) {
    rows.push_back({"header block ending at byte " + std::to_string(end), QZ_ZIB_KIND_COMMAND,
                    status_line + std::string(end - status_line.size() - 4, 'p') + "\r\n\r\nokHTTP/1.1 200 OK\r\n"
                    "Content-Length: 1\r\n\r\nz", {"ok", "z"}});
  }
  for (const Row& r : rows) {
    for (size_t split : {size_t{0}, size_t{7}, size_t{1023}}) {
      for (uint32_t timeout : {QZ_ZIB_NO_TIMEOUT, 5000u}) {
        SCOPED_TRACE(testing::Message() << r.name << ", segments of " << split
                                        << (timeout == QZ_ZIB_NO_TIMEOUT ? "" : ", with time-out"));
        qztest::PeerScript s;
        if (split == 0)
          s.send(r.stream);
        else
          s.send_split(r.stream, split);
        peer.script(s);
        qzZibChannel* ch = open(r.kind, timeout);
        ASSERT_NE(ch, nullptr);
        for (const std::string& want : r.bodies) {
          void* body = nullptr;
          int err = 0;
          const int32_t got = qzZibTransportRecv(ch, &body, &err);
          EXPECT_EQ(take(body, got), want);
        }
        EXPECT_EQ(pl_socket_wait_readable(ch->socket, 0), 0) << "bytes beyond the stream";
        qzZibCloseSocket(ch, nullptr);
      }
    }
  }
}

// A status socket that its event holds non-blocking, paused for the read:
// the read waits for segments as a blocking one would, and a peer that
// closes or resets in the middle of a piece ends it at once.
TEST_F(Http, PausedStatusSocketReadsWaitAndEnd) {
  const std::string b26 = "abcdefghijklmnopqrstuvwxyz";
  enum End { Stays, Closes, Resets };
  struct Row {
    const char* name;
    std::string stream;
    End end;
    std::vector<int32_t> results;
    int err;  // of the last read
  } rows[] = {
      {"chunks", "1a;x=1\r\n" + b26 + "\r\n3\r\nxyzjunk\r\n", Stays, {26, 3}, 0},
      {"close in the chunk-size line", "1a", Closes, {0}, 0},
      {"close before the LF behind a chunk", "3\r\nabc\r", Closes, {0}, 0},
      {"reset in the chunk-size line", "1a", Resets, {0}, PL_WSAECONNRESET},
      {"reset before the LF behind a chunk", "3\r\nabc\r", Resets, {0}, PL_WSAECONNRESET},
  };
  for (const Row& r : rows) {
    for (size_t split : {size_t{0}, size_t{1}}) {
      SCOPED_TRACE(testing::Message() << r.name << ", segments of " << split);
      qztest::LibLog lines;
      qztest::PeerScript s;
      if (split == 0)
        s.send(r.stream);
      else
        s.send_split(r.stream, split);
      s.pause_ms(30);
      if (r.end == Closes) s.close();
      if (r.end == Resets) s.reset();
      peer.script(s);
      qzZibChannel* ch = open(QZ_ZIB_KIND_STATUS);
      ASSERT_NE(ch, nullptr);
      pl_sock_event ev;
      pl_sock_event_init(&ev);
      ASSERT_EQ(pl_sock_event_select(&ev, ch->socket, PL_FD_READ | PL_FD_CLOSE), 0);
      pl_sock_event_pause(&ev);
      ch->sts.network_event = &ev;
      int err = -1;
      for (int32_t want : r.results) {
        void* body = nullptr;
        err = -1;
        const int32_t got = qzZibTransportRecv(ch, &body, &err);
        EXPECT_EQ(got, want);
        take(got > 0 ? body : nullptr, got);
      }
      if (r.end != Stays) {
        EXPECT_EQ(err, r.err);
      }
      EXPECT_EQ(ch->info.socket_error, static_cast<uint32_t>(r.err));
      if (r.end == Stays) {
        EXPECT_EQ(lines.count("qzZIBrecvNoWait"), 0u) << lines.text();
      }
      ch->sts.network_event = nullptr;
      pl_sock_event_clear(&ev);
      qzZibCloseSocket(ch, nullptr);
    }
  }
}

}  // namespace
