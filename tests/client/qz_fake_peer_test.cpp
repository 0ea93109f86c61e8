#include "qz_fake_peer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string recv_all(pl_socket_t s, size_t n) {
  std::string got;
  char buf[64];
  while (got.size() < n && pl_socket_wait_readable(s, 5000) == 1) {
    int r = pl_socket_recv(s, buf, sizeof buf);
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

TEST(FakePeer, StepsWaitForWhatTheyName) {
  qztest::FakePeer peer;
  peer.script(qztest::PeerScript().await_request().send("A").await_release().send("B").close());
  pl_socket_t s = pl_socket_tcp4();
  pl_sockaddr4 to = peer.address();
  ASSERT_EQ(pl_socket_connect(s, &to), 0);

  const std::string request = "POST /x HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc";
  ASSERT_EQ(pl_socket_send(s, request.data(), 40), 40);
  ASSERT_TRUE(peer.wait_received(40));
  EXPECT_EQ(pl_socket_wait_readable(s, 50), 0);  // the body is not all there yet
  ASSERT_EQ(pl_socket_send(s, request.data() + 40, static_cast<uint32_t>(request.size() - 40)), 2);
  EXPECT_EQ(recv_all(s, 1), "A");
  EXPECT_EQ(pl_socket_wait_readable(s, 50), 0);  // held until released
  peer.release();
  EXPECT_EQ(recv_all(s, 1), "B");
  ASSERT_TRUE(peer.wait_done());
  char c;
  EXPECT_EQ(pl_socket_recv(s, &c, 1), 0);  // closed
  EXPECT_EQ(peer.received(), request);
  pl_socket_close(s);
}

TEST(FakePeer, CountsWholeRequests) {
  const std::string a = "POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\nab";
  const std::string b = "POST / HTTP/1.1\r\nHost:h\r\n\r\n";
  struct Row {
    std::string bytes;
    size_t count;
  } rows[] = {{"", 0}, {a.substr(0, a.size() - 1), 0}, {a, 1}, {a + b, 2}, {a + b + a.substr(0, 20), 2}};
  for (const Row& r : rows) EXPECT_EQ(qztest::count_http_requests(r.bytes), r.count) << r.bytes;
}

}  // namespace
