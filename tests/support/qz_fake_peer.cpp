#include "qz_fake_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/sockios.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace qztest {

PeerScript& PeerScript::await_bytes(size_t total) {
  steps.push_back({Op::AwaitBytes, total, {}});
  return *this;
}
PeerScript& PeerScript::await_request() {
  steps.push_back({Op::AwaitRequest, 0, {}});
  return *this;
}
PeerScript& PeerScript::send(std::string bytes) {
  steps.push_back({Op::Send, 0, std::move(bytes)});
  return *this;
}
PeerScript& PeerScript::send_split(std::string bytes, size_t piece) {
  steps.push_back({Op::Send, piece == 0 ? 1 : piece, std::move(bytes)});
  return *this;
}
PeerScript& PeerScript::pause_ms(int ms) {
  steps.push_back({Op::Pause, static_cast<size_t>(ms), {}});
  return *this;
}
PeerScript& PeerScript::await_release() {
  steps.push_back({Op::AwaitRelease, 0, {}});
  return *this;
}
PeerScript& PeerScript::close() {
  steps.push_back({Op::Close, 0, {}});
  return *this;
}
PeerScript& PeerScript::reset() {
  steps.push_back({Op::Reset, 0, {}});
  return *this;
}

size_t count_http_requests(const std::string& bytes) {
  size_t count = 0;
  size_t pos = 0;
  for (;;) {
    size_t end = bytes.find("\r\n\r\n", pos);
    if (end == std::string::npos) return count;
    size_t length = 0;
    size_t cl = bytes.find("Content-Length: ", pos);
    if (cl != std::string::npos && cl < end) length = strtoul(bytes.c_str() + cl + 16, nullptr, 10);
    if (end + 4 + length > bytes.size()) return count;
    pos = end + 4 + length;
    ++count;
  }
}

struct FakePeer::Conn {
  int fd = -1;
  PeerScript script;
  bool has_script = false;
  std::string rx;
  bool done = false;
  std::thread th;
};

namespace {

// A socket bound to 127.0.0.1 on an ephemeral port; its port through port.
int bind_loopback(uint16_t* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
    throw std::runtime_error("cannot bind to 127.0.0.1");
  *port = ntohs(sa.sin_port);
  return fd;
}

}  // namespace

pl_sockaddr4 loopback_address(uint16_t port) {
  pl_sockaddr4 a{};
  a.family = PL_AF_INET;
  a.port = htons(port);
  a.addr = htonl(INADDR_LOOPBACK);
  return a;
}

RefusingPort::RefusingPort() : fd_(bind_loopback(&port_)) {}
RefusingPort::~RefusingPort() { ::close(fd_); }
pl_sockaddr4 RefusingPort::address() const { return loopback_address(port_); }

FakePeer::FakePeer() {
  if (pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  listen_fd_ = bind_loopback(&port_);
  if (listen(listen_fd_, 128) != 0) throw std::runtime_error("fake peer cannot listen");
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakePeer::~FakePeer() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (write(wake_[1], "x", 1) < 0) {
    // The pipe is ours and empty; a failed write leaves the threads to the
    // stop flag, which every wait also checks.
  }
  acceptor_.join();
  for (auto& c : conns_) {
    if (c->th.joinable()) c->th.join();
    if (c->fd >= 0) ::close(c->fd);
  }
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

pl_sockaddr4 FakePeer::address() const { return loopback_address(port_); }

void FakePeer::script(const PeerScript& s) {
  std::lock_guard<std::mutex> lock(mu_);
  pending_.push_back(s);
}

void FakePeer::release() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
  }
  cv_.notify_all();
}

void FakePeer::hold() {
  std::lock_guard<std::mutex> lock(mu_);
  released_ = false;
}

size_t FakePeer::connections() const {
  std::lock_guard<std::mutex> lock(mu_);
  return conns_.size();
}

bool FakePeer::wait_connections(size_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return conns_.size() >= n; });
}

std::string FakePeer::received(size_t conn) const {
  std::lock_guard<std::mutex> lock(mu_);
  return conn < conns_.size() ? conns_[conn]->rx : std::string();
}

bool FakePeer::wait_received(size_t n, size_t conn, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&] { return conn < conns_.size() && conns_[conn]->rx.size() >= n; });
}

bool FakePeer::wait_done(size_t conn, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&] { return conn < conns_.size() && conns_[conn]->done; });
}

void FakePeer::accept_loop() {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (p[1].revents) return;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> lock(mu_);
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    if (!pending_.empty()) {
      c->script = pending_.front();
      c->has_script = true;
      pending_.erase(pending_.begin());
    }
    Conn* raw = c.get();
    conns_.push_back(std::move(c));
    raw->th = std::thread([this, raw] { run(raw); });
    cv_.notify_all();
  }
}

// Waits up to timeout_ms (-1: until stopped) for bytes and records them;
// false when the peer is stopping or the connection is gone.
bool FakePeer::pump(Conn* c, int timeout_ms) {
  pollfd p[2] = {{c->fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  int rc = poll(p, 2, timeout_ms);
  if (rc < 0) return true;
  if (p[1].revents) return false;
  if (p[0].revents == 0) return true;
  char buf[4096];
  ssize_t n = recv(c->fd, buf, sizeof buf, 0);
  if (n <= 0) {
    // The other side closed or reset: wait for the stop only.
    pollfd w{wake_[0], POLLIN, 0};
    poll(&w, 1, timeout_ms);
    return false;
  }
  std::lock_guard<std::mutex> lock(mu_);
  c->rx.append(buf, static_cast<size_t>(n));
  cv_.notify_all();
  return true;
}

void FakePeer::run(Conn* c) {
  size_t requests_awaited = 0;
  auto arrived = [&](auto pred) {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (stopping_) return false;
        if (pred()) return true;
      }
      if (!pump(c, 50)) return false;
    }
  };
  bool alive = true;
  for (const PeerScript::Step& s : c->script.steps) {
    if (!alive) break;
    switch (s.op) {
      case PeerScript::Op::AwaitBytes:
        alive = arrived([&] { return c->rx.size() >= s.n; });
        break;
      case PeerScript::Op::AwaitRequest:
        ++requests_awaited;
        alive = arrived([&] { return count_http_requests(c->rx) >= requests_awaited; });
        break;
      case PeerScript::Op::Send: {
        size_t piece = s.n == 0 ? s.bytes.size() : s.n;
        for (size_t at = 0; at < s.bytes.size() && alive; at += piece) {
          size_t len = std::min(piece, s.bytes.size() - at);
          alive = ::send(c->fd, s.bytes.data() + at, len, MSG_NOSIGNAL) == static_cast<ssize_t>(len);
          if (s.n == 0) continue;
          // Until the piece has left: the send queue is empty.
          for (int i = 0; i < 1000 && alive; ++i) {
            int queued = 0;
            if (ioctl(c->fd, SIOCOUTQ, &queued) != 0 || queued == 0) break;
            alive = pump(c, 1);
          }
        }
        break;
      }
      case PeerScript::Op::Pause: {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.n);
        while (alive) {
          auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
          if (left.count() <= 0) break;
          alive = pump(c, static_cast<int>(left.count()));
        }
        break;
      }
      case PeerScript::Op::AwaitRelease:
        alive = arrived([&] { return released_; });
        break;
      case PeerScript::Op::Close:
      case PeerScript::Op::Reset: {
        if (s.op == PeerScript::Op::Reset) {
          linger l{1, 0};
          setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        std::lock_guard<std::mutex> lock(mu_);
        ::close(c->fd);
        c->fd = -1;
        alive = false;
        break;
      }
    }
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    c->done = true;
    cv_.notify_all();
  }
  // Silent from here on: record what still comes until the peer goes.
  while (c->fd >= 0 && pump(c, -1)) {
  }
}

}  // namespace qztest
