#include "qzZibDriverSocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "pl_sys.h"
#include "qzZibLibResolver.h"
#include "qz_channel_fixture.h"

namespace {

using Sockets = qztest::ChannelFixture;

TEST_F(Sockets, SixtyThreeSlotsThenTheLowestFreeOne) {
  for (uint32_t i = 0; i < QZ_ZIB_CHANNEL_SLOTS; ++i) {
    qzZibChannel* ch = open(i % 2 ? QZ_ZIB_KIND_STATUS : QZ_ZIB_KIND_COMMAND);
    ASSERT_EQ(ch, &qzZibChannelTable[i]);
  }
  ASSERT_TRUE(peer.wait_connections(QZ_ZIB_CHANNEL_SLOTS));
  pl_sockaddr4 to = peer.address();
  int err = -7;
  EXPECT_EQ(qzZIBcreateSocket(&to, QZ_ZIB_KIND_COMMAND, &err), nullptr);
  EXPECT_EQ(err, -7);  // no connect was tried
  EXPECT_EQ(log.count("ERROR in qzZIBcreateSocket: qzZIBgetFirstEmpty failed\n"), 1u);
  EXPECT_EQ(peer.connections(), QZ_ZIB_CHANNEL_SLOTS);

  qzZibCloseSocket(&qzZibChannelTable[41], nullptr);
  qzZibCloseSocket(&qzZibChannelTable[9], nullptr);
  qzZibChannel* ch = open(QZ_ZIB_KIND_STATUS);
  EXPECT_EQ(ch, &qzZibChannelTable[9]);
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(ch->kind, QZ_ZIB_KIND_STATUS);
  EXPECT_EQ(ch->info.size, 16u);
  EXPECT_NE(ch->io_mutex, nullptr);
  EXPECT_EQ(memcmp(&ch->server, &to, sizeof to), 0);
}

TEST_F(Sockets, RefusedConnectFreesTheSlotAndReports10061) {
  qztest::RefusingPort refusing;
  pl_sockaddr4 to = refusing.address();
  int err = 0;
  EXPECT_EQ(qzZIBcreateSocket(&to, QZ_ZIB_KIND_COMMAND, &err), nullptr);
  EXPECT_EQ(err, PL_WSAECONNREFUSED);
  EXPECT_EQ(log.count("ERROR in qzZIBcreateSocket: connection failed\n"), 1u);
  EXPECT_EQ(qzZibChannelTable[0].kind, QZ_ZIB_KIND_FREE);
  EXPECT_EQ(qzZibChannelTable[0].io_mutex, nullptr);
  EXPECT_EQ(qzZibChannelTable[0].socket, PL_INVALID_SOCKET);

  // A socket that cannot be made fails the connect with its own error.
  pl_fault_inject(PL_CALL_SOCKET, 1, EMFILE);
  EXPECT_EQ(qzZIBcreateSocket(&to, QZ_ZIB_KIND_STATUS, &err), nullptr);
  EXPECT_EQ(err, PL_WSAENOTSOCK);
  EXPECT_EQ(open(QZ_ZIB_KIND_COMMAND), &qzZibChannelTable[0]);
}

// Every exchange on a channel waits for its I/O mutex: without one the open
// fails before any connect, and the slot is free again.
TEST_F(Sockets, NoIoMutexFailsTheOpenBeforeAnyConnect) {
  pl_sockaddr4 to = peer.address();
  int err = -7;
  pl_fault_inject(PL_CALL_MUTEX, 1, ENOMEM);
  EXPECT_EQ(qzZIBcreateSocket(&to, QZ_ZIB_KIND_COMMAND, &err), nullptr);
  EXPECT_EQ(err, -7);
  EXPECT_EQ(qzZibChannelTable[0].kind, QZ_ZIB_KIND_FREE);
  EXPECT_EQ(qzZibChannelTable[0].socket, PL_INVALID_SOCKET);
  EXPECT_FALSE(peer.wait_connections(1, 100));
  EXPECT_EQ(open(QZ_ZIB_KIND_COMMAND), &qzZibChannelTable[0]);
}

TEST_F(Sockets, CloseReleasesEverythingEvenWhenShutdownFails) {
  qzZibChannel* ch = open(QZ_ZIB_KIND_STATUS);
  ASSERT_NE(ch, nullptr);
  ASSERT_NE(ch->host_name, nullptr);
  ch->plugin[5] = &ch;  // slots 2 to 7 are not the close's
  pl_fault_inject(PL_CALL_SOCKET, 1, ENOTCONN);
  int err = 0;
  qzZibCloseSocket(ch, &err);
  EXPECT_EQ(err, PL_WSAENOTCONN);
  EXPECT_EQ(ch->kind, QZ_ZIB_KIND_FREE);
  EXPECT_EQ(ch->socket, PL_INVALID_SOCKET);
  EXPECT_EQ(ch->host_name, nullptr);
  EXPECT_EQ(ch->io_mutex, nullptr);
  EXPECT_EQ(ch->server.port, 0);
  EXPECT_EQ(ch->plugin[5], &ch);
  ch->plugin[5] = nullptr;
  qzZibCloseSocket(nullptr, &err);
}

TEST_F(Sockets, TimedReceiveOfASilentPeerExpires) {
  qzZibChannel* ch = open(QZ_ZIB_KIND_COMMAND, 200);
  ASSERT_NE(ch, nullptr);
  char buf[4];
  int err = 0;
  const uint32_t t0 = pl_tick_ms();
  EXPECT_EQ(qzZibRecv(ch, buf, sizeof buf, ch->recv_timeout, &err), 0u);
  const uint32_t spent = pl_tick_ms() - t0;
  EXPECT_GE(spent, 195u);
  EXPECT_LT(spent, 1000u);
  EXPECT_EQ(log.count("[ZIB] recv time expired (0)\n"), 1u) << log.text();
  EXPECT_EQ(err, 0);  // the timed receive records no socket error
}

TEST_F(Sockets, ReceivesGatherPiecesAndReportTheEnd) {
  struct Row {
    const char* name;
    uint32_t timeout;
    const char* end_line;
  } rows[] = {
      {"without time-out", QZ_ZIB_NO_TIMEOUT, "[ZIB] qzZIBrecvNoWait error\n"},
      {"with time-out", 5000, "[ZIB] recv wait socket error\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    peer.script(qztest::PeerScript().send_split("abcdefgh", 3).send("XY").close());
    qzZibChannel* ch = open(QZ_ZIB_KIND_COMMAND, r.timeout);
    ASSERT_NE(ch, nullptr);
    char buf[11] = {};
    int err = -1;
    EXPECT_EQ(qzZibRecv(ch, buf, 8, r.timeout, &err), 8u);
    EXPECT_STREQ(buf, "abcdefgh");
    // Two bytes wait, then the peer has closed: asking for more fails.
    EXPECT_EQ(qzZibRecv(ch, buf, 3, r.timeout, &err), 0u);
    EXPECT_EQ(log.count(r.end_line), 1u);
    qzZibCloseSocket(ch, nullptr);
  }
  EXPECT_EQ(qzZIBrecvNoWait(PL_INVALID_SOCKET, nullptr, 0, nullptr), 0u);
}

TEST_F(Sockets, ResetDuringAReceiveWithoutTimeOut) {
  peer.script(qztest::PeerScript().send("ab").reset());
  qzZibChannel* ch = open(QZ_ZIB_KIND_COMMAND);
  ASSERT_NE(ch, nullptr);
  ASSERT_TRUE(peer.wait_done());
  char buf[4];
  int err = 0;
  EXPECT_EQ(qzZibRecv(ch, buf, 4, ch->recv_timeout, &err), 0u);
  EXPECT_EQ(err, PL_WSAECONNRESET);
  EXPECT_EQ(log.count("[ZIB] qzZIBrecvNoWait socket error\n"), 1u);
}

TEST_F(Sockets, WouldBlockIsRetriedEvery10ms) {
  peer.script(qztest::PeerScript().pause_ms(60).send("ok"));
  qzZibChannel* ch = open(QZ_ZIB_KIND_COMMAND);
  ASSERT_NE(ch, nullptr);
  // A socket left in non-blocking mode answers "would block" until the
  // bytes come.
  fcntl(ch->socket, F_SETFL, fcntl(ch->socket, F_GETFL) | O_NONBLOCK);
  char buf[2];
  int err = 0;
  const uint32_t t0 = pl_tick_ms();
  EXPECT_EQ(qzZIBrecvNoWait(ch->socket, buf, 2, &err), 2u);
  const uint32_t spent = pl_tick_ms() - t0;
  EXPECT_EQ(std::string(buf, 2), "ok");
  EXPECT_EQ(err, PL_WSAEWOULDBLOCK);
  const size_t retries = log.count("[ZIB] qzZIBrecvNoWait socket error\n");
  EXPECT_GE(retries, 2u);
  EXPECT_LE(retries, spent / 10 + 2);  // every 10 ms, not a busy loop
}

TEST_F(Sockets, SendAllStopsAtTheFirstFailure) {
  qzZibChannel* ch = open(QZ_ZIB_KIND_COMMAND);
  ASSERT_NE(ch, nullptr);
  int err = 0;
  EXPECT_EQ(qzZibSendAll(ch->socket, "hello", 5, &err), 5);
  ASSERT_TRUE(peer.wait_received(5));
  EXPECT_EQ(peer.received(), "hello");
  pl_fault_inject(PL_CALL_SEND, 1, ECONNRESET);
  EXPECT_EQ(qzZibSendAll(ch->socket, "more", 4, &err), -1);
  EXPECT_EQ(err, PL_WSAECONNRESET);
}

TEST_F(Sockets, HostName) {
  char system_name[256] = {};
  ASSERT_EQ(gethostname(system_name, sizeof system_name), 0);
  const uint32_t needed = static_cast<uint32_t>(strlen(system_name)) + 1;
  EXPECT_EQ(qzZibGetHostName(nullptr, 0), needed);

  char buf[300];
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(qzZibGetHostName(buf, needed + 1), 0u);
  EXPECT_STREQ(buf, system_name);
  EXPECT_EQ(buf[needed], '\0');  // the rest of the buffer is zero-filled
  EXPECT_EQ(qzZibGetHostName(buf, needed), needed);
  EXPECT_STREQ(buf, system_name);
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(qzZibGetHostName(buf, 2), needed);
  EXPECT_EQ(std::string(buf, 2), std::string(system_name, 2));

  // A name the system refuses for another reason than size is empty; the
  // channel then sends the empty host name, even when the system gives the
  // name again when the channel fills it in.
  pl_fault_inject(PL_CALL_HOSTNAME, 1, EPERM);
  EXPECT_EQ(qzZibGetHostName(buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
  pl_fault_inject(PL_CALL_HOSTNAME, 1, EPERM);
  qzZibChannel* ch = open(QZ_ZIB_KIND_COMMAND);
  ASSERT_NE(ch, nullptr);
  ASSERT_NE(ch->host_name, nullptr);
  EXPECT_STREQ(ch->host_name, "");
}

TEST_F(Sockets, StatusEventsInTableOrder) {
  auto* a = reinterpret_cast<pl_sock_event*>(0x1000);
  auto* b = reinterpret_cast<pl_sock_event*>(0x2000);
  auto* c = reinterpret_cast<pl_sock_event*>(0x3000);
  auto fill = [](int slot, int32_t kind, uint32_t started, pl_sock_event* ev) {
    qzZibChannel& ch = qzZibChannelTable[slot];
    ch.kind = kind;
    ch.socket = PL_INVALID_SOCKET;
    ch.started = started;
    ch.sts.network_event = ev;
  };
  fill(3, QZ_ZIB_KIND_STATUS, 1, b);
  fill(7, QZ_ZIB_KIND_STATUS, 0, c);  // not started
  fill(12, QZ_ZIB_KIND_STATUS, 1, a);
  fill(20, QZ_ZIB_KIND_COMMAND, 1, nullptr);

  pl_sock_event* out[QZ_ZIB_CHANNEL_SLOTS];
  ASSERT_EQ(qzZibListStsEvents(out), 2u);
  EXPECT_EQ(out[0], b);
  EXPECT_EQ(out[1], a);
  EXPECT_EQ(qzZibFindStsChannel(a), &qzZibChannelTable[12]);
  EXPECT_EQ(qzZibFindStsChannel(c), &qzZibChannelTable[7]);
  EXPECT_EQ(qzZibFindStsChannel(reinterpret_cast<pl_sock_event*>(0x4000)), nullptr);
}

TEST(Resolver, HostTextsToAddresses) {
  struct Row {
    const char* name;
    const char* host;
    uint32_t family;
    bool resolvable;  // false: name resolution is made to fail
    uint32_t addr;    // host order; 0: unchanged
  } rows[] = {
      {"dotted", "10.20.30.40", 2, true, 0x0A141E28},
      {"name", "localhost", 2, true, 0x7F000001},
      {"dotted without resolution", "10.20.30.41", 2, false, 0x0A141E29},
      {"name without resolution", "localhost", 2, false, 0},
      {"family 6 does nothing", "10.20.30.40", 6, true, 0},
      {"unknown family", "10.20.30.40", 23, true, 0},
      {"no text", nullptr, 2, true, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    pl_sockaddr4 a{};
    a.port = 0x1234;
    if (!r.resolvable) pl_fault_inject(PL_CALL_RESOLVE, 1, 0);
    qzZibResolveAddress(r.host, &a, r.family);
    pl_fault_clear();
    EXPECT_EQ(a.addr, htonl(r.addr));
    EXPECT_EQ(a.port, 0x1234);
    EXPECT_EQ(a.family, 0);
  }
  EXPECT_EQ(qzZibResolverFind(2)->resolve, qzZibResolveInet);
  EXPECT_EQ(qzZibResolverFind(6)->resolve, qzZibResolveNone);
  EXPECT_EQ(qzZibResolverFind(0), nullptr);
}

}  // namespace
