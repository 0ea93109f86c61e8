// What the library benchmarks share: loopback sockets, the controller's
// answers, the request reader of a peer that answers at once, and loading
// the library beside its plug-in from a temporary folder.
#pragma once
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace bench {

constexpr uint32_t kFrameHeader = 8;

inline bool read_all(int fd, void* buf, size_t n) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    ssize_t got = recv(fd, p, n, 0);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

inline bool write_all(int fd, const void* buf, size_t n) {
  auto* p = static_cast<const uint8_t*>(buf);
  while (n > 0) {
    ssize_t sent = send(fd, p, n, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    p += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

inline int listen_local(uint16_t* port) {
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

inline int connect_local(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    perror("connect");
    exit(1);
  }
  return fd;
}

// A frame: header (kind code, first block type, version 1, big-endian
// length) and the bytes behind it.
inline std::string frame(uint8_t kind, uint8_t type, uint32_t length, const std::string& rest) {
  std::string body(kFrameHeader, '\0');
  body[1] = static_cast<char>(kind);
  body[2] = static_cast<char>(type);
  body[3] = 1;
  uint32_t n = htonl(length);
  memcpy(&body[4], &n, 4);
  return body + rest;
}

inline std::string http_ok(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// An HTTP reply whose body is a frame carrying payload.
inline std::string http_reply(uint8_t kind, uint8_t type, const std::string& payload) {
  return http_ok(frame(kind, type, static_cast<uint32_t>(payload.size()), payload));
}

// The answers to the two negotiations, for a request body that is one.
inline bool negotiation_answer(const std::string& body, std::string* answer) {
  if (body.size() >= 2 && body[1] == 4) {
    *answer = http_reply(4, 0x64, std::string("application/binary") + std::string(2, '\0'));
    return true;
  }
  if (body.size() >= 2 && body[1] == 2) {
    *answer = http_reply(2, 0x64, std::string("*") + std::string(3, '\0'));
    return true;
  }
  return false;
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

// Tells a system call count (bench/count_syscalls.sh) which thread is the
// peer's, whose calls are no part of the client's.
inline void announce_peer_thread() { fprintf(stderr, "peer thread %ld\n", static_cast<long>(syscall(SYS_gettid))); }

// Tells it how many items (round trips, messages) the traced part handled.
inline void announce_items(const char* part, long items) { fprintf(stderr, "items %s %ld\n", part, items); }

template <typename T>
T sym(void* lib, const char* name) {
  void* p = dlsym(lib, name);
  if (p == nullptr) {
    fprintf(stderr, "missing export %s\n", name);
    exit(1);
  }
  return reinterpret_cast<T>(p);
}

// The library, loaded from a temporary folder that holds the plug-in too
// (it finds its plug-ins in its own folder). The folder goes at the end.
class Library {
 public:
  Library(const char* client_lib, const char* plugin_lib) {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "qzbench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) exit(1);
    dir_ = tmpl;
    fs::copy_file(client_lib, dir_ / "libqzZibClientApi.so");
    fs::copy_file(plugin_lib, dir_ / "ulk.so");
    handle_ = dlopen((dir_ / "libqzZibClientApi.so").c_str(), RTLD_NOW);
    if (handle_ == nullptr) {
      fprintf(stderr, "%s\n", dlerror());
      exit(1);
    }
  }
  ~Library() {
    dlclose(handle_);
    std::filesystem::remove_all(dir_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  template <typename T>
  T get(const char* name) const {
    return sym<T>(handle_, name);
  }

 private:
  std::filesystem::path dir_;
  void* handle_ = nullptr;
};

}  // namespace bench
