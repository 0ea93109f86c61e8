#include "qz_fake_engine_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qztest {

namespace {

// Bounds of each wait for the client, so the server never hangs a test.
constexpr int kRequestWaitMs = 5000;
constexpr int kHoldOpenMs = 30000;

void put_be32(std::string* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(v >> shift));
}

}  // namespace

std::string engine_header(uint32_t param_cnt, uint32_t data_size, uint32_t model_id, uint32_t command_id) {
  std::string h;
  put_be32(&h, model_id);
  put_be32(&h, command_id);
  h.push_back(static_cast<char>(0x5A));
  h.push_back(static_cast<char>(0xA5));
  h.append(2, '\0');
  put_be32(&h, data_size);
  put_be32(&h, param_cnt);
  put_be32(&h, 0);
  return h;
}

std::string engine_param(uint8_t tag, uint32_t size, uint32_t value) {
  std::string p(1, static_cast<char>(tag));
  put_be32(&p, size);
  put_be32(&p, value);
  return p;
}

std::string engine_reply(const std::vector<uint32_t>& values) {
  auto n = static_cast<uint32_t>(values.size());
  std::string r = engine_header(n, n * 9);
  for (uint32_t v : values) r += engine_param(1, 4, v);
  return r;
}

FakeEngineServer::FakeEngineServer(uint16_t port, std::vector<EngineScript> script) : script_(std::move(script)) {
  if (pipe2(stop_, O_CLOEXEC) != 0 || pipe2(release_, O_CLOEXEC) != 0) return;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 8) != 0) {
    if (fd >= 0) close(fd);
    return;
  }
  listen_fd_ = fd;
  thread_ = std::thread([this] { serve(); });
}

FakeEngineServer::~FakeEngineServer() {
  // Closing the pipe's write end wakes every wait of the server thread.
  if (stop_[1] >= 0) close(stop_[1]);
  stop_[1] = -1;
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) close(listen_fd_);
  if (stop_[0] >= 0) close(stop_[0]);
  for (int fd : release_)
    if (fd >= 0) close(fd);
}

int FakeEngineServer::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(requests_.size());
}

std::vector<std::string> FakeEngineServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool FakeEngineServer::wait_for_requests(size_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return recorded_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return requests_.size() >= n; });
}

bool FakeEngineServer::wait_for_more_than(size_t i, size_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return recorded_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [&] { return requests_.size() > i && requests_[i].size() > n; });
}

void FakeEngineServer::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (released_) return;
  released_ = true;
  close(release_[1]);
  release_[1] = -1;
}

void FakeEngineServer::serve() {
  for (size_t next = 0;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (p[1].revents != 0) return;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    answer(fd, next < script_.size() ? &script_[next] : nullptr);
    ++next;
    close(fd);
  }
}

// Reads the request (or what arrives of it in time), then sends the reply.
void FakeEngineServer::answer(int fd, const EngineScript* script) {
  std::string got;
  char buf[64];
  while (got.size() < kRequestSize) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(p, 2, kRequestWaitMs) <= 0 || p[1].revents != 0) break;
    ssize_t n = recv(fd, buf, kRequestSize - got.size(), 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(got);
  }
  recorded_.notify_all();
  if (script == nullptr) return;
  if (script->await_release) await_release(fd);
  send(fd, script->reply.data(), script->reply.size(), MSG_NOSIGNAL);
  if (!script->hold_open) return;
  // Until the client closes its end (a read of 0 bytes) or the server stops.
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(p, 2, kHoldOpenMs) <= 0 || p[1].revents != 0) return;
    if (recv(fd, buf, sizeof buf, 0) <= 0) return;
  }
}

// Until release() or the server stops, adding what the client sends meanwhile
// to this connection's bytes.
void FakeEngineServer::await_release(int fd) {
  char buf[64];
  bool open = true;
  for (;;) {
    pollfd p[3] = {{release_[0], POLLIN, 0}, {stop_[0], POLLIN, 0}, {open ? fd : -1, POLLIN, 0}};
    if (poll(p, 3, kHoldOpenMs) <= 0 || p[0].revents != 0 || p[1].revents != 0) return;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      open = false;
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.back().append(buf, static_cast<size_t>(n));
    }
    recorded_.notify_all();
  }
}

}  // namespace qztest
