// Round trip of a 1 KiB command and a 1 KiB reply through
// qzZIBsyncSendQelmMsg against a local peer that answers at once, beside a
// raw TCP request/reply of the same bytes over the same kind of loopback
// connection. Prints the median and spread of both and their ratio.
//
// Usage: qzZibRoundTrip_bench [round trips]   (default 5000)
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qzZibClientApi.h"

namespace {

constexpr uint32_t kMessage = 1024;
constexpr uint32_t kFrameHeader = 8;

bool read_all(int fd, void* buf, size_t n) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    ssize_t got = recv(fd, p, n, 0);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool write_all(int fd, const void* buf, size_t n) {
  auto* p = static_cast<const uint8_t*>(buf);
  while (n > 0) {
    ssize_t sent = send(fd, p, n, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    p += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

int listen_local(uint16_t* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
    perror("listen");
    exit(1);
  }
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// An HTTP reply whose body is a frame header (kind code, type, version 1,
// big-endian length) followed by the payload.
std::string http_reply(uint8_t kind, uint8_t type, const std::string& payload) {
  std::string body(kFrameHeader, '\0');
  body[1] = static_cast<char>(kind);
  body[2] = static_cast<char>(type);
  body[3] = 1;
  uint32_t n = htonl(static_cast<uint32_t>(payload.size()));
  memcpy(&body[4], &n, 4);
  body += payload;
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Reads requests (header block and body by its Content-Length) from a
// buffer filled in large reads, so the peer answers as fast as it can.
struct RequestReader {
  int fd;
  std::string buf;

  bool fill() {
    char chunk[8192];
    ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buf.append(chunk, static_cast<size_t>(got));
    return true;
  }

  bool next(std::string* body) {
    size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return false;
    size_t at = buf.find("Content-Length: ");
    size_t n = at == std::string::npos || at > end ? 0 : strtoul(buf.c_str() + at + 16, nullptr, 10);
    while (buf.size() < end + 4 + n)
      if (!fill()) return false;
    body->assign(buf, end + 4, n);
    buf.erase(0, end + 4 + n);
    return true;
  }
};

// The controller: answers both negotiations and then every command at once.
void controller(int listener) {
  int fd = accept(listener, nullptr, nullptr);
  RequestReader reader{fd, {}};
  std::string body;
  const std::string reply = http_reply(6, 0xFE, std::string(kMessage, '\x5a'));
  while (reader.next(&body)) {
    std::string answer;
    if (body.size() >= 2 && body[1] == 4)
      answer = http_reply(4, 0x64, std::string("application/binary") + std::string(2, '\0'));
    else if (body.size() >= 2 && body[1] == 2)
      answer = http_reply(2, 0x64, std::string("*") + std::string(3, '\0'));
    else
      answer = reply;
    if (!write_all(fd, answer.data(), answer.size())) break;
  }
  close(fd);
}

// The raw peer: reads a request of the given size, writes the given reply.
void raw_peer(int listener, size_t request_size, std::string reply) {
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

template <typename T>
T sym(void* lib, const char* name) {
  void* p = dlsym(lib, name);
  if (p == nullptr) {
    fprintf(stderr, "missing export %s\n", name);
    exit(1);
  }
  return reinterpret_cast<T>(p);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 5000;
  if (rounds < 10) rounds = 10;
  int warm = rounds / 10;

  // The library finds its plug-ins in its own folder: put both side by side.
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "qzbench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  fs::path dir = tmpl;
  fs::copy_file(QZ_BENCH_CLIENT_LIB, dir / "libqzZibClientApi.so");
  fs::copy_file(QZ_BENCH_PLUGIN_LIB, dir / "ulk.so");
  setenv("ZIB_LOG", "FALSE", 1);
  void* lib = dlopen((dir / "libqzZibClientApi.so").c_str(), RTLD_NOW);
  if (lib == nullptr) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  auto open = sym<void* (*)(qzZibOpenParam*)>(lib, "qzZIBopenCmdChannelML");
  auto send = sym<uint32_t (*)(void*, void*, uint32_t, void**, uint32_t, uint32_t*)>(lib, "qzZIBsyncSendQelmMsg");
  auto alloc = sym<void* (*)(uint32_t)>(lib, "qzZIBallocQelmMsg");
  auto dealloc = sym<void* (*)(void*)>(lib, "qzZIBdeallocQelmMsg");
  auto close_channel = sym<uint32_t (*)(void*)>(lib, "qzZIBcloseChannel");

  uint16_t port;
  int listener = listen_local(&port);
  std::thread peer(controller, listener);
  qzZibOpenParam param{};
  param.host = "127.0.0.1";
  param.port = port;
  void* ch = open(&param);
  if (ch == reinterpret_cast<void*>(-1)) {
    fprintf(stderr, "open failed\n");
    return 1;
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
  Stats lib_stats = stats_of(time_each(rounds, one_library));
  close_channel(ch);
  peer.join();
  close(listener);

  // The same bytes raw: the request the library sends, the reply it reads.
  std::string request = "POST /zib/command HTTP/1.1\r\nHost:h:" + std::to_string(port) +
                        "\r\nContent-Type: application/binary\r\nContent-Length: " +
                        std::to_string(kMessage + kFrameHeader) + "\r\n\r\n" +
                        std::string(kMessage + kFrameHeader, '\x11');
  std::string reply = http_reply(6, 0xFE, std::string(kMessage, '\x5a'));
  int raw_listener = listen_local(&port);
  std::thread raw(raw_peer, raw_listener, request.size(), reply);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 1;
  std::vector<uint8_t> in(reply.size());
  auto one_raw = [&] {
    if (!write_all(fd, request.data(), request.size()) || !read_all(fd, in.data(), in.size())) exit(1);
  };
  time_each(warm, one_raw);
  Stats raw_stats = stats_of(time_each(rounds, one_raw));
  close(fd);
  raw.join();
  close(raw_listener);

  printf("%d round trips of a %u-byte command and a %u-byte reply\n", rounds, kMessage, kMessage);
  print("qzZIBsyncSendQelmMsg", lib_stats);
  print("raw TCP request/reply", raw_stats);
  printf("ratio of the medians: %.2f\n", lib_stats.median / raw_stats.median);
  dlclose(lib);
  fs::remove_all(dir);
  return 0;
}
