// What the command channel tests share: the controller's side of a
// handshake and of a command exchange as scripted peer steps, QELM messages,
// and the client library loaded from a folder of its own (beside the
// plug-ins it is to find), the way an application loads it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "plugin_folder.h"
#include "qzZibClientApi.h"
#include "qz_fake_peer.h"
#include "scoped_env.h"

namespace qztest {

// An HTTP 200 reply whose body is a frame header (kind, block type, version
// 1, big-endian payload length) and the payload.
std::string frame_reply(uint8_t kind, uint8_t type, const std::string& payload);
// The reply that carries a QELM reply message back on a command channel.
std::string command_reply(const std::string& message);
// The controller's half of a handshake: the encode type, then the version
// list ("*": any plug-in).
PeerScript& answer_handshake(PeerScript& s, const std::string& versions = "*");
// A script that answers the handshake and then runs tail.
PeerScript handshake_then(const PeerScript& tail);
// A QELM message: the 16-byte header (length = the body's size) and body.
std::string qelm(uint16_t func, uint16_t cmd, uint16_t reply_mode, const std::string& body);
// The QELM message carried by the last data frame among the bytes that a
// peer received ("" when there is none).
std::string last_command(const std::string& received);

// Waits at most timeout_ms until connection conn of the peer has received
// n whole HTTP requests.
bool wait_requests(const FakePeer& peer, size_t n, size_t conn = 0, int timeout_ms = 5000);

// The client library copied into folder and loaded from there. It stays
// loaded when the object goes, unless unload() was called: the library's
// engine-information instance lives for the process, and unmapping it would
// read as a leak.
class ClientLib {
 public:
  explicit ClientLib(const std::string& folder);
  ClientLib(const ClientLib&) = delete;
  ClientLib& operator=(const ClientLib&) = delete;
  // dlclose, which runs the library's shut-down; false when it failed.
  // Later calls through the exports crash.
  bool unload();
  // A QELM message in the library's message memory.
  void* message(const std::string& bytes) const;
  static std::string bytes(const void* message, uint32_t length);

  void* (*alloc)(uint32_t);
  void* (*dealloc)(void*);
  void* (*open)(const qzZibOpenParam*);
  void* (*open_ex)(qzZibOpenParamEx*);
  void* (*open_ml)(const qzZibOpenParam*);
  uint32_t (*sync_send)(void*, void*, uint32_t, void**, uint32_t, uint32_t*);
  uint32_t (*sync_send_ex)(void*, void*, uint32_t, void**, uint32_t, uint32_t*, qzZibResultInfo*);
  uint32_t (*sync_send_ml)(void*, void*, uint32_t, void**, uint32_t, uint32_t*);
  uint32_t (*send)(void*, void*, uint32_t);
  uint32_t (*send_ex)(void*, void*, uint32_t, qzZibResultInfo*);
  uint32_t (*recv)(void*, void**, uint32_t, uint32_t*);
  uint32_t (*recv_ex)(void*, void**, uint32_t, uint32_t*, qzZibResultInfo*);
  uint32_t (*close)(void*);
  uint32_t (*close_ex)(void*);
  int (*not_convert)(void*);

 private:
  void* handle_;
};

// The library in a folder of its own beside one plug-in, "real" or a fake
// variant named by plugin(), logging into that folder (and keeping the
// engine id file there too).
class LibBesidePlugin : public ::testing::Test {
 protected:
  virtual std::string plugin() const { return "real"; }
  void SetUp() override;
  std::string log() const;

  PluginFolder folder_;
  ScopedEnv tmpdir_{"TMPDIR", folder_.path()};
  std::unique_ptr<ClientLib> lib_;
};

// The open record of a plain open of the peer on 127.0.0.1.
qzZibOpenParam plain_param(const FakePeer& peer, qzZibCallback callback = nullptr);
// An Ex record of the given size for the peer on 127.0.0.1.
qzZibOpenParamEx ex_param(const FakePeer& peer, uint32_t size = 44);

}  // namespace qztest
