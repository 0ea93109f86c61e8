// Round trip of a 1 KiB command and a 1 KiB reply through
// qzZIBsyncSendQelmMsg against a local peer that answers at once, beside a
// raw TCP request/reply of the same bytes over the same kind of loopback
// connection. Prints the median and spread of both and their ratio.
//
// Usage: qzZibRoundTrip_bench [round trips (default 5000)] [library|raw]
// The second argument runs one side only, for bench/count_syscalls.sh.
#include <algorithm>
#include <chrono>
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
std::vector<double> time_each(int n, F once) {
  std::vector<double> us;
  us.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    auto t0 = std::chrono::steady_clock::now();
    once();
    auto t1 = std::chrono::steady_clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  return us;
}

// The library's round trips.
std::vector<double> library_round_trips(int warm, int rounds) {
  setenv("ZIB_LOG", "FALSE", 1);
  Library lib(QZ_BENCH_CLIENT_LIB, QZ_BENCH_PLUGIN_LIB);
  auto open = lib.get<void* (*)(qzZibOpenParam*)>("qzZIBopenCmdChannelML");
  auto send = lib.get<uint32_t (*)(void*, void*, uint32_t, void**, uint32_t, uint32_t*)>("qzZIBsyncSendQelmMsg");
  auto alloc = lib.get<void* (*)(uint32_t)>("qzZIBallocQelmMsg");
  auto dealloc = lib.get<void* (*)(void*)>("qzZIBdeallocQelmMsg");
  auto close_channel = lib.get<uint32_t (*)(void*)>("qzZIBcloseChannel");

  uint16_t port;
  int listener = listen_local(&port);
  std::thread peer(controller, listener);
  qzZibOpenParam param{};
  param.host = "127.0.0.1";
  param.port = port;
  void* ch = open(&param);
  if (ch == reinterpret_cast<void*>(-1)) {
    fprintf(stderr, "open failed\n");
    exit(1);
  }

  // A command the plug-in lets pass unchanged: a group it does not gate.
  auto one_library = [&] {
    auto* cmd = static_cast<uint8_t*>(alloc(kMessage));
    uint16_t words[2] = {0x0100, 0x0001};
    memcpy(cmd, words, sizeof words);
    uint32_t body = kMessage - 16;
    memcpy(cmd + 12, &body, 4);
    void* reply = nullptr;
    uint32_t reply_length = 0;
    if (send(ch, cmd, kMessage, &reply, 0, &reply_length) != 0 || reply_length != kMessage) {
      fprintf(stderr, "round trip failed\n");
      exit(1);
    }
    dealloc(reply);
  };
  time_each(warm, one_library);
  std::vector<double> us = time_each(rounds, one_library);
  announce_items("library", warm + rounds);
  close_channel(ch);
  peer.join();
  close(listener);
  return us;
}

// The same bytes raw: the request the library sends, the reply it reads.
std::vector<double> raw_round_trips(int warm, int rounds) {
  uint16_t port;
  int raw_listener = listen_local(&port);
  std::string request = "POST /zib/command HTTP/1.1\r\nHost:h:" + std::to_string(port) +
                        "\r\nContent-Type: application/binary\r\nContent-Length: " +
                        std::to_string(kMessage + kFrameHeader) + "\r\n\r\n" +
                        std::string(kMessage + kFrameHeader, '\x11');
  std::string reply = http_reply(6, 0xFE, std::string(kMessage, '\x5a'));
  std::thread raw(raw_peer, raw_listener, request.size(), reply);
  int fd = connect_local(port);
  std::vector<uint8_t> in(reply.size());
  auto one_raw = [&] {
    if (!write_all(fd, request.data(), request.size()) || !read_all(fd, in.data(), in.size())) exit(1);
  };
  time_each(warm, one_raw);
  std::vector<double> us = time_each(rounds, one_raw);
  announce_items("raw", warm + rounds);
  close(fd);
  raw.join();
  close(raw_listener);
  return us;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 5000;
  if (rounds < 10) rounds = 10;
  const int warm = rounds / 10;
  // "library" or "raw" runs only that side, for counting its system calls.
  const std::string only = argc > 2 ? argv[2] : "";
  printf("%d round trips of a %u-byte command and a %u-byte reply\n", rounds, kMessage, kMessage);
  Stats lib{}, raw{};
  if (only != "raw") print("qzZIBsyncSendQelmMsg", lib = stats_of(library_round_trips(warm, rounds)));
  if (only != "library") print("raw TCP request/reply", raw = stats_of(raw_round_trips(warm, rounds)));
  if (only.empty()) printf("ratio of the medians: %.2f\n", lib.median / raw.median);
  return 0;
}
