// Opening command channels through the plain and Ex opens, which ask the
// engine-information server on its fixed port first (hence a serial test).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cmd_channel_fixture.h"
#include "qzEngineInfo.h"
#include "qzZibEngineFamily.h"
#include "qzZibLibMain.h"
#include "qzZibSyncChannel.h"
#include "qz_fake_engine_server.h"
#include "test_paths.h"

namespace {

using qztest::ClientLib;
using qztest::FakePeer;
using qztest::PeerScript;

void* const kFailed = reinterpret_cast<void*>(-1);
// Put into fields before a call to tell "left alone" from "written as 0", which is a valid result.
constexpr uint32_t kUntouched = 0xA5A5A5A5u;

// The two vectors run in parallel: directions[i] belongs to bytes[i]. The mutex is there because
// the trace may be called from a thread of the library.
struct TraceSeen {
  std::mutex m;
  std::vector<uint32_t> directions;
  std::vector<std::string> bytes;
};

// user is the trace_data pointer of the open record. The bytes are copied, so nothing depends on
// the buffer after the return.
void on_trace(void* user, uint32_t direction, const uint8_t* bytes, uint32_t length) {
  auto* seen = static_cast<TraceSeen*>(user);
  std::lock_guard<std::mutex> g(seen->m);
  seen->directions.push_back(direction);
  seen->bytes.emplace_back(reinterpret_cast<const char*>(bytes), length);
}

// Just makes the channel a callback channel. No command is accepted in its test, so there is no
// reply for it to free.
void on_reply(void*) {}

class CmdOpen : public qztest::LibBesidePlugin {
 protected:
  void* command(uint16_t reply_mode = 0) const { return lib_->message(qztest::qelm(0x0100, 1, reply_mode, "body")); }

  FakePeer peer_;
};

TEST_F(CmdOpen, PlainOpenFallsBackToTheNumericAddressWhenTheHostTextGivesNone) {
  PeerScript s;
  qztest::answer_handshake(s);
  peer_.script(s);
  qzZibOpenParam p = qztest::plain_param(peer_);
  // The .invalid domain is reserved and never resolves, so the connection can come from the
  // numeric address alone.
  p.host = "no-such-host.invalid";
  p.address = 0x7F000001;  // 127.0.0.1 in host order
  void* ch = lib_->open(&p);
  ASSERT_NE(ch, kFailed);
  EXPECT_EQ(peer_.connections(), 1u);
  EXPECT_NE(log().find("QELM open request (qzZIBopenCmdChannel)\n"), std::string::npos);
  EXPECT_EQ(lib_->close(ch), 0u);
}

// Beside a plug-in that accepts no controller version.
class CmdOpenRefusingPlugin : public CmdOpen {
 protected:
  std::string plugin() const override { return "fake_b"; }
};

TEST_F(CmdOpenRefusingPlugin, ExOpenFailuresReportTheirFlagsInTheRecord) {
  FakePeer refusing_versions;
  PeerScript s;
  // A separate peer gets the row that does connect, which lets the last check demand that peer_
  // sees no connection at all.
  qztest::answer_handshake(s, "QELM99.99");
  refusing_versions.script(s);

  struct Row {
    const char* name;
    const char* host;
    uint16_t port;
    uint32_t mode;
    uint32_t result;
    uint32_t socket_error;
    const char* line;
  };
  // 10049 is the Winsock number for an address that cannot be used. The row without a callback is
  // turned down before any socket work, so its socket error keeps the pattern. In the last row the
  // connection itself succeeds, which gives socket error 0 and a flag of its own.
  const Row rows[] = {
      // Address 0 with the port of a listening peer still connects nowhere.
      {"no host text: no address", nullptr, peer_.port(), 0, 0x20000, 10049,
       "ERROR in qzZIBopenCmdEx: qzZIBcreateSocket failed\n"},
      {"callback mode without a callback", "127.0.0.1", peer_.port(), 4, 0, kUntouched, nullptr},
      {"no plug-in accepts a version", "127.0.0.1", refusing_versions.port(), 0, 0x100000, 0,
       "ERROR in qzZIBopenCmdEx: qzZibSyncChannelInitEx returned 0\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    qzZibOpenParamEx p = qztest::ex_param(peer_);
    p.host = r.host;
    p.port = r.port;
    p.callback_mode = r.mode;
    p.info.socket_error = kUntouched;
    EXPECT_EQ(lib_->open_ex(&p), kFailed);
    EXPECT_EQ(p.info.result, r.result);
    EXPECT_EQ(p.info.socket_error, r.socket_error);
    if (r.line != nullptr) {
      EXPECT_NE(log().find(r.line), std::string::npos);
    }
  }
  EXPECT_FALSE(peer_.wait_connections(1, 100)) << "neither the refused record nor address 0 reached the peer";
}

TEST_F(CmdOpen, RecordSizeDecidesTheTimeOutTheTraceAndWhatIsWrittenBack) {
  TraceSeen trace;
  struct Row {
    uint32_t size;
    bool timeout_applies;
    bool traced;
    bool written_back;
  };
  // The record size tells the library which trailing fields exist: 40 bytes end before the
  // time-out, 44 include it and have the outcome written back, 52 include the trace as well. Every
  // field is filled in for each size, so a field beyond the stated size must be seen to be
  // ignored.
  const Row rows[] = {{40, false, false, false}, {44, true, false, true}, {52, true, true, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE("size " + std::to_string(r.size));
    FakePeer peer;
    PeerScript s;
    // The handshake answers come late: the open's time-out must not apply yet.
    s.await_request().pause_ms(300);
    // The handshake is spelled out here to make room for the pause. 300 ms is three times the
    // receive time-out of 100 ms, so an open that applied it already would fail. The zero bytes
    // bring the texts to 20 and 4 bytes.
    s.send(qztest::frame_reply(4, 0x64, std::string("application/binary") + std::string(2, '\0')))
        .await_request()
        .send(qztest::frame_reply(2, 0x64, std::string("*") + std::string(3, '\0')))
        .await_request()
        .send(qztest::command_reply(qztest::qelm(0x0100, 1, 0, "ok")))
        .await_request();  // the second command is never answered
    peer.script(s);
    qzZibOpenParamEx p = qztest::ex_param(peer, r.size);
    p.recv_timeout = 100;
    p.info.socket_error = kUntouched;
    p.trace_callback = on_trace;
    p.trace_data = &trace;
    trace.directions.clear();
    void* ch = lib_->open_ex(&p);
    ASSERT_NE(ch, kFailed);
    EXPECT_EQ(p.info.socket_error, r.written_back ? 0u : kUntouched);

    void* reply = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(lib_->sync_send(ch, command(), 20, &reply, 0, &length), 0u);
    lib_->dealloc(reply);
    // Skipped for the 40-byte record, whose time-out is ignored: the unanswered command would not
    // come back after 100 ms.
    if (r.timeout_applies) {
      auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(lib_->sync_send(ch, command(), 20, &reply, 0, &length), 0xFFFFu);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    EXPECT_EQ(lib_->close(ch), 0u);
    std::lock_guard<std::mutex> g(trace.m);
    if (r.traced) {
      // Both negotiations and the answered command, each request and reply.
      ASSERT_GE(trace.directions.size(), 6u);
      EXPECT_EQ(std::vector<uint32_t>(trace.directions.begin(), trace.directions.begin() + 6),
                (std::vector<uint32_t>{1, 2, 1, 2, 1, 2}));
      // Entries 0 to 3 are the two negotiations, so entry 4 is the first command's request. A
      // search backwards from position 0 can match at the start alone.
      EXPECT_EQ(trace.bytes[4].rfind("POST /zib/command HTTP/1.1\r\n", 0), 0u);
    } else {
      EXPECT_TRUE(trace.directions.empty());
    }
  }
}

TEST_F(CmdOpen, PlainOpenGivesACallbackChannelModeOne) {
  PeerScript s;
  qztest::answer_handshake(s);
  peer_.script(s);
  qzZibOpenParam p = qztest::plain_param(peer_, reinterpret_cast<qzZibCallback>(on_reply));
  void* ch = lib_->open(&p);
  ASSERT_NE(ch, kFailed);
  void* reply = nullptr;
  uint32_t length = 0;
  void* cmd = command();
  // The plain record has no field for a mode, so the refusal is what shows that the callback alone
  // switched the channel over.
  EXPECT_EQ(lib_->sync_send(ch, cmd, 20, &reply, 0, &length), 1u) << "its replies go to the callback";
  lib_->dealloc(cmd);
  EXPECT_EQ(lib_->close(ch), 0u);
}

// The engine family comes from the engine-information server at every open
// but the ML one, before the connect, so also when the connect fails.
void family_refresh(void* dir) {
  // Has to come before the start-up, so that the library's files go to the test's own folder.
  setenv("TMPDIR", static_cast<const char*>(dir), 1);
  qzZibStartUp(nullptr);
  qztest::FakeEngineServer server(QZ_ENGINE_SERVER.port, {{qztest::engine_reply({0, 0xCA, 10})}});
  qzZibOpenParam p{};
  p.host = "127.0.0.1";
  p.port = 1;  // nothing listens there
  // The ML open goes first, while the family is still empty; after the plain open, an unchanged
  // value would prove nothing. Called directly, these functions fail with null and not with -1.
  EXPECT_EQ(qzZIBopenCmdML(&p), nullptr);
  EXPECT_STREQ(qzZibEngineFamily, "");
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(qzZIBopenCmd(&p), nullptr);
  EXPECT_STREQ(qzZibEngineFamily, "vosanto");
  EXPECT_EQ(qzZibEngineIsVosanto(), 1);
  EXPECT_EQ(qzZibEngineIsLantrix(), 0);
  // Failures recorded in the child are not seen by the parent, so the exit status carries them.
  // _exit skips the exit handlers and static destructors inherited from the parent.
  _exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(CmdOpenFamily, PlainOpenRefreshesTheFamilyEvenWhenTheConnectFailsAndMlLeavesItAlone) {
  qztest::TempDir dir;
  std::string path = dir.path();
  // Runs in a child process because the family and TMPDIR belong to the whole process and would
  // otherwise leak into other tests.
  EXPECT_EQ(qztest::run_in_child(family_refresh, path.data()), 0);
}

}  // namespace
