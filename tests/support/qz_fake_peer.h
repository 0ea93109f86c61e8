// A scripted controller peer for tests.
//
// FakePeer listens on 127.0.0.1 on an ephemeral port. Every connection it
// accepts records the exact bytes it receives and runs the next script given
// with script() (in order of arrival: give the script before the client
// connects); a connection without a script stays open and silent ("never
// answers"). A script is a list of steps:
//
//   qztest::PeerScript s;
//   s.await_request()                  // one whole HTTP request has arrived
//    .send("HTTP/1.1 200 OK\r\n...")   // one write
//    .send_split(bytes, 1)             // several writes of 1 byte each
//    .pause_ms(100)                    // a deliberate delay
//    .await_release()                  // until the test calls release()
//    .reset();                         // abortive close (RST); or close()
//   FakePeer peer;
//   peer.script(s);
//   ... connect to peer.address() ...
//   peer.wait_done();                  // the script has run to its end
//   EXPECT_EQ(peer.received(), "POST /zib/command HTTP/1.1\r\n...");
//
// A script that ends without close() or reset() leaves the connection open
// and silent, still recording, until the peer goes. Every wait of the peer
// ends when the peer is destroyed, so no test can hang on it; the wait_*
// calls of the test side take a bound and return false when it passes.
// Connections are numbered from 0 in order of arrival. RefusingPort gives an
// address that refuses connections; qz_channel_fixture.h has a fixture that
// opens channels to a FakePeer.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pl_socket.h"

namespace qztest {

class PeerScript {
 public:
  // Until the connection has received this many bytes in all.
  PeerScript& await_bytes(size_t total);
  // Until one more whole HTTP request (its head and the Content-Length
  // bytes of body) has arrived than at the step before.
  PeerScript& await_request();
  PeerScript& send(std::string bytes);
  // Writes bytes in pieces of piece bytes, each after the one before has
  // left the peer's send queue, so the other side sees them arrive apart.
  PeerScript& send_split(std::string bytes, size_t piece);
  PeerScript& pause_ms(int ms);
  PeerScript& await_release();
  PeerScript& close();
  PeerScript& reset();

  enum class Op { AwaitBytes, AwaitRequest, Send, Pause, AwaitRelease, Close, Reset };
  struct Step {
    Op op;
    size_t n;  // bytes to await, piece size, or milliseconds
    std::string bytes;
  };
  std::vector<Step> steps;
};

class FakePeer {
 public:
  FakePeer();
  ~FakePeer();
  FakePeer(const FakePeer&) = delete;
  FakePeer& operator=(const FakePeer&) = delete;

  uint16_t port() const { return port_; }
  // 127.0.0.1 and the port, as a channel's server address.
  pl_sockaddr4 address() const;

  void script(const PeerScript& s);
  // Lets every await_release() step go on (now and later).
  void release();
  // Makes later await_release() steps wait for the next release() again.
  void hold();

  size_t connections() const;
  bool wait_connections(size_t n, int timeout_ms = 5000) const;
  // All bytes received on connection conn (in order of arrival) so far.
  std::string received(size_t conn = 0) const;
  bool wait_received(size_t n, size_t conn = 0, int timeout_ms = 5000) const;
  // True once connection conn has run its script to the end.
  bool wait_done(size_t conn = 0, int timeout_ms = 5000) const;

 private:
  struct Conn;
  void accept_loop();
  void run(Conn* c);
  bool pump(Conn* c, int timeout_ms);

  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  bool stopping_ = false;
  bool released_ = false;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<PeerScript> pending_;
  std::vector<std::unique_ptr<Conn>> conns_;
  std::thread acceptor_;
};

// 127.0.0.1 and port as a channel's server address.
pl_sockaddr4 loopback_address(uint16_t port);

// An address on 127.0.0.1 that refuses connections: a port bound for the
// life of the object that nobody listens on.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  pl_sockaddr4 address() const;

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Number of whole HTTP requests (head and Content-Length body) at the
// start of bytes.
size_t count_http_requests(const std::string& bytes);

}  // namespace qztest
