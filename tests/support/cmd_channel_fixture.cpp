#include "cmd_channel_fixture.h"

#include <arpa/inet.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "test_paths.h"

namespace qztest {

std::string frame_reply(uint8_t kind, uint8_t type, const std::string& payload) {
  std::string body(8, '\0');
  body[1] = static_cast<char>(kind);
  body[2] = static_cast<char>(type);
  body[3] = 1;
  uint32_t n = htonl(static_cast<uint32_t>(payload.size()));
  memcpy(&body[4], &n, 4);
  body += payload;
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string command_reply(const std::string& message) { return frame_reply(6, 0xFE, message); }

PeerScript& answer_handshake(PeerScript& s, const std::string& versions) {
  return s.await_request()
      .send(frame_reply(4, 0x64, std::string("application/binary") + std::string(2, '\0')))
      .await_request()
      .send(frame_reply(2, 0x64, versions + std::string(4 - versions.size() % 4, '\0')));
}

PeerScript handshake_then(const PeerScript& tail) {
  PeerScript s;
  answer_handshake(s);
  s.steps.insert(s.steps.end(), tail.steps.begin(), tail.steps.end());
  return s;
}

std::string qelm(uint16_t func, uint16_t cmd, uint16_t reply_mode, const std::string& body) {
  std::string m(16, '\0');
  uint16_t words[3] = {func, cmd, reply_mode};
  memcpy(&m[0], words, sizeof words);
  uint32_t length = static_cast<uint32_t>(body.size());
  memcpy(&m[12], &length, 4);
  return m + body;
}

std::string last_command(const std::string& received) {
  static const char kFrame[] = {0, 6, static_cast<char>(0xFE), 1};
  size_t at = received.rfind(std::string(kFrame, 4));
  if (at == std::string::npos || at + 8 > received.size()) return "";
  uint32_t n;
  memcpy(&n, received.data() + at + 4, 4);
  return received.substr(at + 8, ntohl(n));
}

bool wait_requests(const FakePeer& peer, size_t n, size_t conn, int timeout_ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    std::string got = peer.received(conn);
    if (count_http_requests(got) >= n) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !peer.wait_received(got.size() + 1, conn, static_cast<int>(left.count()))) return false;
  }
}

template <typename T>
static void resolve(void* handle, const char* name, T* out) {
  void* p = dlsym(handle, name);
  if (p == nullptr) throw std::runtime_error(std::string("missing export ") + name);
  *out = reinterpret_cast<T>(p);
}

ClientLib::ClientLib(const std::string& folder) {
  std::string path = folder + "/libqzZibClientApi.so";
  write_file(path, read_file(client_lib()));
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error(dlerror());
  resolve(handle_, "qzZIBallocQelmMsg", &alloc);
  resolve(handle_, "qzZIBdeallocQelmMsg", &dealloc);
  resolve(handle_, "qzZIBopenCmdChannel", &open);
  resolve(handle_, "qzZIBopenCmdChannelEx", &open_ex);
  resolve(handle_, "qzZIBopenCmdChannelML", &open_ml);
  resolve(handle_, "qzZIBsyncSendQelmMsg", &sync_send);
  resolve(handle_, "qzZIBsyncSendQelmMsgEx", &sync_send_ex);
  resolve(handle_, "qzZIBsyncSendQelmMsgML", &sync_send_ml);
  resolve(handle_, "qzZIBsendQelmCmd", &send);
  resolve(handle_, "qzZIBsendQelmCmdEx", &send_ex);
  resolve(handle_, "qzZIBrecvQelmRsp", &recv);
  resolve(handle_, "qzZIBrecvQelmRspEx", &recv_ex);
  resolve(handle_, "qzZIBcloseChannel", &close);
  resolve(handle_, "qzZIBcloseChannelEx", &close_ex);
  resolve(handle_, "qzZIBdbgNotConvertExternal", &not_convert);
}

bool ClientLib::unload() {
  if (handle_ == nullptr) return true;
  bool ok = dlclose(handle_) == 0;
  handle_ = nullptr;
  return ok;
}

void* ClientLib::message(const std::string& bytes) const {
  void* m = alloc(static_cast<uint32_t>(bytes.size()));
  memcpy(m, bytes.data(), bytes.size());
  return m;
}

std::string ClientLib::bytes(const void* message, uint32_t length) {
  return message == nullptr ? std::string() : std::string(static_cast<const char*>(message), length);
}

void LibBesidePlugin::SetUp() {
  setenv("ZIB_LOG", "LOCAL", 1);
  setenv("ZIB_LOGPATH", folder_.path().c_str(), 1);
  if (plugin() == "real")
    folder_.add_real("ulk.so");
  else
    folder_.add_fake(plugin(), "ulk.so");
  lib_ = std::make_unique<ClientLib>(folder_.path());
}

std::string LibBesidePlugin::log() const { return read_file(folder_.file("ziblog/varek_qelm_log.txt")); }

qzZibOpenParam plain_param(const FakePeer& peer, qzZibCallback callback) {
  qzZibOpenParam p{};
  p.host = "127.0.0.1";
  p.port = peer.port();
  p.callback = callback;
  return p;
}

qzZibOpenParamEx ex_param(const FakePeer& peer, uint32_t size) {
  qzZibOpenParamEx p{};
  p.size = size;
  p.host = "127.0.0.1";
  p.port = peer.port();
  p.recv_timeout = 0xFFFFFFFFu;
  p.info.size = sizeof(qzZibResultInfo);
  return p;
}

}  // namespace qztest
