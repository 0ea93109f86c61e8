// The engine-information client's reply reader on arbitrary replies: the
// header field by field, then the parameters by position, whatever the
// parameter count says and however short the reply is. The client connects
// to its fixed port on 127.0.0.1; the link wraps connect (-Wl,--wrap) so that
// the connection lands on this target's own listener on an ephemeral port,
// and tests of other builds that use the fixed port are not disturbed.
//
// Input: the bytes the engine-information server sends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fuzz_client.h"
#include "fuzz_support.h"
#include "qzEngineInfo.h"

namespace {

int g_listener = -1;
sockaddr_in g_listener_address;
char g_temp_dir[] = "/tmp/qzfuzz-engine-XXXXXX";

// The engine id file lives in the temporary folder, here one of our own.
void remove_temp_dir() {
  std::string file = std::string(g_temp_dir) + "/qelm_engine_info.txt";
  unlink(file.c_str());
  rmdir(g_temp_dir);
}

}  // namespace

extern "C" int __real_connect(int fd, const sockaddr* to, socklen_t n);

extern "C" int __wrap_connect(int fd, const sockaddr* to, socklen_t n) {
  const auto* in = reinterpret_cast<const sockaddr_in*>(to);
  if (n == sizeof(sockaddr_in) && in->sin_family == AF_INET && in->sin_port == htons(QZ_ENGINE_SERVER.port) &&
      in->sin_addr.s_addr == htonl(QZ_ENGINE_SERVER.ipv4))
    return __real_connect(fd, reinterpret_cast<const sockaddr*>(&g_listener_address), sizeof g_listener_address);
  return __real_connect(fd, to, n);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_client_init();
  if (!mkdtemp(g_temp_dir)) abort();
  atexit(remove_temp_dir);
  setenv("TMPDIR", (std::string(g_temp_dir) + "/").c_str(), 1);

  g_listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in& a = g_listener_address;
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(g_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(g_listener, 4) != 0 ||
      getsockname(g_listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    abort();
  qzEngineInfo::instance();  // built once, with its request
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_leak_check leaks;
  qzEngineInfo& info = qzEngineInfo::instance();
  // The connect completes from the backlog; the reply is written before the
  // client asks, which a stream allows.
  FUZZ_CHECK(info.connectServer());
  int server = accept(g_listener, nullptr, nullptr);
  FUZZ_CHECK(server >= 0);
  int room = 1 << 20;
  setsockopt(server, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  size_t done = 0;
  while (done < size) {
    ssize_t w = send(server, data + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  shutdown(server, SHUT_WR);
  info.sendRequest();
  info.recvReply();
  // Reset rather than close, so that no connection lingers in TIME_WAIT and
  // the ports of a long run do not run out.
  linger reset{1, 0};
  setsockopt(server, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(server);
  info.disconnect();
  return 0;
}
