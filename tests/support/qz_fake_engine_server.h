// A fake engine-information server on 127.0.0.1: it reads each request and
// answers with the next scripted reply, byte for byte, then closes (or holds
// the connection open until the client closes it). Connections beyond the
// script are closed without a reply. Its wire images are built here, apart
// from the client's own packing, so that a byte-order slip is not mirrored.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qztest {

// The 24-byte reply header (flag bytes 0x5A and 0xA5, flag word 0, reserved 0).
std::string engine_header(uint32_t param_cnt, uint32_t data_size = 0, uint32_t model_id = 0x4545,
                          uint32_t command_id = 13);
// One 9-byte parameter.
std::string engine_param(uint8_t tag, uint32_t size, uint32_t value);
// A whole reply: a header that counts the values, then one parameter per
// value at its position (tag 1, size 4).
std::string engine_reply(const std::vector<uint32_t>& values);

struct EngineScript {
  std::string reply;       // sent once the request has arrived
  bool hold_open = false;  // keep the connection until the client closes it
  // Reply only after release(); whatever else arrives on the connection
  // meanwhile is added to its recorded bytes.
  bool await_release = false;
};

class FakeEngineServer {
 public:
  FakeEngineServer(uint16_t port, std::vector<EngineScript> script);
  ~FakeEngineServer();
  FakeEngineServer(const FakeEngineServer&) = delete;
  FakeEngineServer& operator=(const FakeEngineServer&) = delete;

  bool listening() const { return listen_fd_ >= 0; }
  // Connections whose request has been read (all of it, or what arrived
  // before the client stopped sending); a reply is sent only after that.
  int connections() const;
  // The bytes received on each connection (a request is 33 bytes).
  std::vector<std::string> requests() const;
  // For a client that gave up before any reply: waits until n requests are
  // recorded; false when the time passed first.
  bool wait_for_requests(size_t n, int timeout_ms = 5000) const;
  // Waits until connection i has brought more than n bytes; false when the
  // time passed first.
  bool wait_for_more_than(size_t i, size_t n, int timeout_ms) const;
  // Lets the replies that await it go.
  void release();

  static constexpr size_t kRequestSize = 33;

 private:
  void serve();
  void answer(int fd, const EngineScript* script);
  void await_release(int fd);

  std::vector<EngineScript> script_;
  int listen_fd_ = -1;
  int stop_[2] = {-1, -1};  // closing the write end stops the server
  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  std::vector<std::string> requests_;
  bool released_ = false;
  int release_[2] = {-1, -1};  // written by release(), so a poll sees it
  std::thread thread_;
};

}  // namespace qztest
