#include "pl_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pl_fault.h"
#include "pl_sys.h"
#include "qz_fake_peer.h"

namespace {

// A connected pair: the client through the platform layer, the server end
// raw, so each test can act on it between the client's calls.
struct PlSocketPair : ::testing::Test {
  int server = -1;
  pl_socket_t client = PL_INVALID_SOCKET;
  int peer = -1;
  void SetUp() override {
    server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(server, 1), 0);
    getsockname(server, reinterpret_cast<sockaddr*>(&sa), &len);
    client = pl_socket_tcp4();
    ASSERT_NE(client, PL_INVALID_SOCKET);
    pl_sockaddr4 to = qztest::loopback_address(ntohs(sa.sin_port));
    ASSERT_EQ(pl_socket_connect(client, &to), 0);
    peer = accept(server, nullptr, nullptr);
    ASSERT_GE(peer, 0);
  }
  void TearDown() override {
    pl_fault_clear();
    pl_socket_close(client);
    if (peer >= 0) close(peer);
    close(server);
  }
};

TEST_F(PlSocketPair, FailuresReportWinsockNumbers) {
  struct Row {
    const char* name;
    int err;
    int wsa;
  } rows[] = {
      {"reset", ECONNRESET, 10054},      {"broken pipe", EPIPE, 10054},
      {"net reset", ENETRESET, 10052},   {"aborted", ECONNABORTED, 10053},
      {"timed out", ETIMEDOUT, 10060},   {"refused", ECONNREFUSED, 10061},
      {"unlisted", EDOM, 10107},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    pl_fault_inject(PL_CALL_SEND, 1, r.err);
    EXPECT_EQ(pl_socket_send(client, "x", 1), -1);
    EXPECT_EQ(pl_socket_error(), r.wsa);
  }
  // A success clears the thread's last error.
  EXPECT_EQ(pl_socket_send(client, "x", 1), 1);
  EXPECT_EQ(pl_socket_error(), 0);
}

TEST_F(PlSocketPair, InterruptedCallsAreRetried) {
  // The injected EINTR hits the first attempt of each; the wrapper retries.
  pl_fault_inject(PL_CALL_SEND, 1, EINTR);
  EXPECT_EQ(pl_socket_send(client, "ab", 2), 2);
  EXPECT_EQ(pl_socket_error(), 0);
  pl_fault_inject(PL_CALL_RECV, 1, EINTR);
  char buf[2];
  ASSERT_EQ(write(peer, "cd", 2), 2);
  EXPECT_EQ(pl_socket_wait_readable(client, 5000), 1);
  EXPECT_EQ(pl_socket_recv(client, buf, 2), 2);
  pl_fault_inject(PL_CALL_POLL, 1, EINTR);
  EXPECT_EQ(pl_socket_wait_readable(client, 50), 0);
}

TEST_F(PlSocketPair, ReadinessPeekAndClose) {
  uint8_t b = 0;
  EXPECT_EQ(pl_socket_wait_readable(client, 0), 0);
  EXPECT_EQ(pl_socket_peek(client, &b), -1);
  EXPECT_EQ(pl_socket_error(), PL_WSAEWOULDBLOCK);

  ASSERT_EQ(write(peer, "Q", 1), 1);
  EXPECT_EQ(pl_socket_wait_readable(client, 5000), 1);
  EXPECT_EQ(pl_socket_peek(client, &b), 1);
  EXPECT_EQ(b, 'Q');
  char got = 0;
  EXPECT_EQ(pl_socket_recv(client, &got, 1), 1);  // the peek left it there
  EXPECT_EQ(got, 'Q');

  close(peer);
  peer = -1;
  EXPECT_EQ(pl_socket_wait_readable(client, 5000), 1);  // a close is readable
  EXPECT_EQ(pl_socket_peek(client, &b), 0);
  EXPECT_EQ(pl_socket_recv(client, &got, 1), 0);
}

TEST_F(PlSocketPair, ReceiveTimeOutExpiresAs10060) {
  ASSERT_EQ(pl_socket_set_recv_timeout(client, 150), 0);
  char buf[4];
  uint32_t t0 = pl_tick_ms();
  EXPECT_EQ(pl_socket_recv(client, buf, sizeof buf), -1);
  uint32_t spent = pl_tick_ms() - t0;
  EXPECT_EQ(pl_socket_error(), PL_WSAETIMEDOUT);
  EXPECT_GE(spent, 140u);
  EXPECT_LT(spent, 2000u);
}

TEST_F(PlSocketPair, ResetByPeerIs10054) {
  linger l{1, 0};
  setsockopt(peer, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(peer);
  peer = -1;
  char buf[4];
  ASSERT_EQ(pl_socket_wait_readable(client, 5000), 1);
  EXPECT_EQ(pl_socket_recv(client, buf, sizeof buf), -1);
  EXPECT_EQ(pl_socket_error(), PL_WSAECONNRESET);
}

TEST(PlSocket, RefusedConnectIs10061) {
  qztest::RefusingPort refusing;
  pl_socket_t s = pl_socket_tcp4();
  pl_sockaddr4 to = refusing.address();
  EXPECT_EQ(pl_socket_connect(s, &to), -1);
  EXPECT_EQ(pl_socket_error(), PL_WSAECONNREFUSED);
  pl_socket_close(s);
}

TEST(PlSocket, HostNameAndResolution) {
  char name[256];
  ASSERT_EQ(pl_gethostname(name, sizeof name), 0);
  size_t n = strlen(name);
  ASSERT_GT(n, 0u);
  char small[1];
  EXPECT_EQ(pl_gethostname(small, sizeof small), -1);
  EXPECT_EQ(pl_socket_error(), PL_WSAEFAULT);

  uint32_t a = 0;
  EXPECT_EQ(pl_resolve_ipv4("127.0.0.1", &a), 0);
  EXPECT_EQ(a, htonl(INADDR_LOOPBACK));
  a = 0;
  EXPECT_EQ(pl_resolve_ipv4("localhost", &a), 0);
  EXPECT_EQ(a, htonl(INADDR_LOOPBACK));
  pl_fault_inject(PL_CALL_RESOLVE, 1, 0);
  EXPECT_EQ(pl_resolve_ipv4("localhost", &a), -1);
  EXPECT_EQ(pl_socket_error(), PL_WSAHOST_NOT_FOUND);
  pl_fault_clear();

  char canon[256];
  EXPECT_EQ(pl_resolve_canonical("localhost", canon, sizeof canon), 0);
  EXPECT_GT(strlen(canon), 0u);

  EXPECT_TRUE(pl_inet_parse("10.1.2.3", &a));
  EXPECT_EQ(a, htonl(0x0A010203));
  EXPECT_FALSE(pl_inet_parse("10.1.2", &a));
  EXPECT_FALSE(pl_inet_parse("printer", &a));
}

}  // namespace
