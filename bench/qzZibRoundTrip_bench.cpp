// Round trip of a 1 KiB command and a 1 KiB reply through
// qzZIBsyncSendQelmMsg against a local peer that answers at once, beside a
// raw TCP request/reply of the same bytes over the same kind of loopback
// connection. Prints the median and spread of both and their ratio.
//
// Usage: qzZibRoundTrip_bench [round trips (default 5000)] [library|raw]
// The second argument runs one side only, for bench/count_syscalls.sh.
#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "bench_peer.h"
#include "qzZibClientApi.h"

namespace {

using namespace bench;

constexpr uint32_t kMessage = 1024;

// The controller: answers both negotiations and then every command at once.
void controller(int listener) {
  announce_peer_thread();
  int fd = accept(listener, nullptr, nullptr);
  RequestReader reader{fd, {}};
  std::string body;
  const std::string reply = http_reply(6, 0xFE, std::string(kMessage, '\x5a'));
  while (reader.next(&body)) {
    std::string answer;
    if (!negotiation_answer(body, &answer)) answer = reply;
    if (!write_all(fd, answer.data(), answer.size())) break;
  }
  close(fd);
}

// The raw peer: reads a request of the given size, writes the given reply.
void raw_peer(int listener, size_t request_size, std::string reply) {
  announce_peer_thread();
  int fd = accept(listener, nullptr, nullptr);
  std::vector<uint8_t> request(request_size);
  while (read_all(fd, request.data(), request.size()) && write_all(fd, reply.data(), reply.size())) {
  }
  close(fd);
}

struct Stats {
  double median, p10, p90, min, max;
};

Stats stats_of(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us[static_cast<size_t>(q * static_cast<double>(us.size() - 1))]; };
  return {at(0.5), at(0.1), at(0.9), us.front(), us.back()};
}

void print(const char* name, const Stats& s) {
  printf("%-28s median %8.1f us   p10 %8.1f   p90 %8.1f   min %8.1f   max %8.1f\n", name, s.median, s.p10, s.p90,
         s.min, s.max);
}

template <typename F>
void time_each(int n, F once, std::vector<double>* us) {
  for (int i = 0; i < n; i++) {
    auto t0 = std::chrono::steady_clock::now();
    once();
    auto t1 = std::chrono::steady_clock::now();
    us->push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
}

// The library's side: a command channel to the controller.
class LibrarySide {
 public:
  LibrarySide() : lib_(QZ_BENCH_CLIENT_LIB, QZ_BENCH_PLUGIN_LIB), listener_(listen_local(&port_)) {
    open_ = lib_.get<void* (*)(qzZibOpenParam*)>("qzZIBopenCmdChannelML");
    send_ = lib_.get<uint32_t (*)(void*, void*, uint32_t, void**, uint32_t, uint32_t*)>("qzZIBsyncSendQelmMsg");
    alloc_ = lib_.get<void* (*)(uint32_t)>("qzZIBallocQelmMsg");
    dealloc_ = lib_.get<void* (*)(void*)>("qzZIBdeallocQelmMsg");
    close_ = lib_.get<uint32_t (*)(void*)>("qzZIBcloseChannel");
    peer_ = std::thread(controller, listener_);
    qzZibOpenParam param{};
    param.host = "127.0.0.1";
    param.port = port_;
    ch_ = open_(&param);
    if (ch_ == reinterpret_cast<void*>(-1)) {
      fprintf(stderr, "open failed\n");
      exit(1);
    }
  }
  ~LibrarySide() {
    close_(ch_);
    peer_.join();
    close(listener_);
  }
  LibrarySide(const LibrarySide&) = delete;
  LibrarySide& operator=(const LibrarySide&) = delete;

  // A command the plug-in lets pass unchanged: a group it does not gate.
  void once() {
    auto* cmd = static_cast<uint8_t*>(alloc_(kMessage));
    uint16_t words[2] = {0x0100, 0x0001};
    memcpy(cmd, words, sizeof words);
    uint32_t body = kMessage - 16;
    memcpy(cmd + 12, &body, 4);
    void* reply = nullptr;
    uint32_t reply_length = 0;
    if (send_(ch_, cmd, kMessage, &reply, 0, &reply_length) != 0 || reply_length != kMessage) {
      fprintf(stderr, "round trip failed\n");
      exit(1);
    }
    dealloc_(reply);
  }

 private:
  Library lib_;
  uint16_t port_ = 0;
  int listener_;
  std::thread peer_;
  void* ch_ = nullptr;
  void* (*open_)(qzZibOpenParam*);
  uint32_t (*send_)(void*, void*, uint32_t, void**, uint32_t, uint32_t*);
  void* (*alloc_)(uint32_t);
  void* (*dealloc_)(void*);
  uint32_t (*close_)(void*);
};

// The same bytes raw: the request the library sends, the reply it reads.
class RawSide {
 public:
  RawSide() : listener_(listen_local(&port_)) {
    request_ = "POST /zib/command HTTP/1.1\r\nHost:h:" + std::to_string(port_) +
               "\r\nContent-Type: application/binary\r\nContent-Length: " + std::to_string(kMessage + kFrameHeader) +
               "\r\n\r\n" + std::string(kMessage + kFrameHeader, '\x11');
    const std::string reply = http_reply(6, 0xFE, std::string(kMessage, '\x5a'));
    in_.resize(reply.size());
    peer_ = std::thread(raw_peer, listener_, request_.size(), reply);
    fd_ = connect_local(port_);
  }
  ~RawSide() {
    close(fd_);
    peer_.join();
    close(listener_);
  }
  RawSide(const RawSide&) = delete;
  RawSide& operator=(const RawSide&) = delete;

  void once() {
    if (!write_all(fd_, request_.data(), request_.size()) || !read_all(fd_, in_.data(), in_.size())) exit(1);
  }

 private:
  uint16_t port_ = 0;
  int listener_;
  std::thread peer_;
  int fd_ = -1;
  std::string request_;
  std::vector<uint8_t> in_;
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 5000;
  if (rounds < 10) rounds = 10;
  const int warm = rounds / 10;
  // "library" or "raw" runs only that side, for counting its system calls.
  const std::string only = argc > 2 ? argv[2] : "";
  setenv("ZIB_LOG", "FALSE", 1);
  std::optional<LibrarySide> lib;
  std::optional<RawSide> raw;
  if (only != "raw") lib.emplace();
  if (only != "library") raw.emplace();
  // Both sides are timed in alternating blocks, so a change in the state
  // of the (shared) machine weighs on both alike.
  constexpr int kBlock = 100;
  std::vector<double> lib_us, raw_us, ignored;
  if (lib) time_each(warm, [&] { lib->once(); }, &ignored);
  if (raw) time_each(warm, [&] { raw->once(); }, &ignored);
  for (int done = 0; done < rounds; done += kBlock) {
    const int n = std::min(kBlock, rounds - done);
    if (lib) time_each(n, [&] { lib->once(); }, &lib_us);
    if (raw) time_each(n, [&] { raw->once(); }, &raw_us);
  }
  if (lib) announce_items("library", warm + rounds);
  if (raw) announce_items("raw", warm + rounds);
  lib.reset();
  raw.reset();

  printf("%d round trips of a %u-byte command and a %u-byte reply, in blocks of %d taken in turn\n", rounds,
         kMessage, kMessage, kBlock);
  if (!lib_us.empty()) print("qzZIBsyncSendQelmMsg", stats_of(lib_us));
  if (!raw_us.empty()) print("raw TCP request/reply", stats_of(raw_us));
  if (!lib_us.empty() && !raw_us.empty())
    printf("ratio of the medians: %.2f\n", stats_of(lib_us).median / stats_of(raw_us).median);
  return 0;
}
