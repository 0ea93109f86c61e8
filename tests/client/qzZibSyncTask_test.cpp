// The send task against a scripted controller on 127.0.0.1, through the
// internal send and receive entries: what a channel does once an exchange
// failed after its request began to go out.
#include "qzZibSyncTask.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include "cmd_channel_fixture.h"
#include "cmd_task_fixture.h"
#include "pl_fault.h"
#include "plugin_folder.h"
#include "qzZibChannelTable.h"
#include "qzZibClientApi.h"
#include "qzZibLibMain.h"
#include "qz_channel_fixture.h"

namespace {

using qztest::command_reply;
using qztest::PeerScript;
using qztest::qelm;

const std::string kFirst = qelm(0x0100, 0x0001, 0x0060, "first");
const std::string kFirstReply = qelm(0x0100, 0x1001, 0, "first's reply");
const std::string kLater = qelm(0x0100, 0x0002, 0x0060, "later");
const std::string kLaterReply = qelm(0x0100, 0x1002, 0, "later's reply");
const std::string kNoReply = qelm(0x0100, 0x0003, 0xFFFF, "no reply");

void* message(const std::string& bytes) {
  void* m = qzZIBallocQelmMsg(static_cast<uint32_t>(bytes.size()));
  memcpy(m, bytes.data(), bytes.size());
  return m;
}

class SendTask : public qztest::CmdTaskFixture {
 protected:
  // A command channel whose peer answers the handshake and then runs tail.
  qzZibChannel* open_command(const PeerScript& tail, uint32_t recv_timeout) {
    peer.script(qztest::handshake_then(tail));
    qzZibOpenParam p = qztest::plain_param(peer);
    void* h = qzZIBopenCmdChannelML(&p);
    EXPECT_NE(h, reinterpret_cast<void*>(-1));
    if (h == reinterpret_cast<void*>(-1)) return nullptr;
    channel_ = h;
    auto* ch = static_cast<qzZibChannel*>(h);
    ch->recv_timeout = recv_timeout;
    return ch;
  }
};

struct Exchange {
  uint16_t code;
  std::string reply;
  qzZibResultInfo info;
};

// A sync send of command, bounded: a send task that waits for a reply that
// never comes is ended by closing the channel, and the row fails.
Exchange sync_send(void*& channel, const std::string& command) {
  Exchange out{};
  out.info.size = sizeof out.info;
  void* reply = nullptr;
  uint32_t length = 0;
  auto* ch = static_cast<qzZibChannel*>(channel);
  auto done = std::async(std::launch::async, [&] {
    return qzZIBsyncSendQelmMessageEx(ch, message(command), static_cast<uint32_t>(command.size()), &reply, 0,
                                      &length, &out.info);
  });
  if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "the send waits for a reply that cannot come";
    qzZIBcloseChannel(channel);
    channel = nullptr;
  }
  out.code = done.get();
  if (reply != nullptr) out.reply = qztest::ClientLib::bytes(reply, length);
  qzZIBdeallocQelmMsg(reply);
  return out;
}

// Once a request has begun to go out and its reply was not read whole, the
// next reply on the connection may be that request's: the channel is done
// with. Every later exchange fails as a broken connection without reaching
// the controller, so no late reply becomes another command's answer.
TEST_F(SendTask, AfterAnExchangeFailedLaterOnesFailAsABrokenConnection) {
  const struct {
    const char* name;
    uint32_t recv_timeout;
    bool send_fails;
    uint16_t first_code;
  } rows[] = {
      // The controller answers the first command only once another request
      // arrived, which only a channel that went on would send.
      {"the reply comes after the receive time-out", 100, false, 0xFFFF},
      // Nothing was sent, so no reply is to come: the task must not wait
      // for one (here without any time-out).
      {"the send fails", QZ_ZIB_NO_TIMEOUT, true, 0xFFFD},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    PeerScript tail;
    tail.await_request().await_request().send(command_reply(kFirstReply)).send(command_reply(kLaterReply));
    ASSERT_NE(open_command(tail, row.recv_timeout), nullptr);
    if (row.send_fails) pl_fault_inject(PL_CALL_SEND, 1, ECONNRESET);

    Exchange first = sync_send(channel_, kFirst);
    EXPECT_EQ(first.code, row.first_code);
    EXPECT_EQ(first.reply, "");
    ASSERT_NE(channel_, nullptr);

    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i == 0 ? "the next command" : "the one after");
      Exchange later = sync_send(channel_, kLater);
      ASSERT_NE(channel_, nullptr);
      EXPECT_EQ(later.code, 0xFFFDu);
      EXPECT_EQ(later.reply, "");
      EXPECT_EQ(later.info.channel, channel_);
      EXPECT_EQ(later.info.result, 0x20000u);
      EXPECT_EQ(later.info.socket_error, 10053u);
    }
    // A command without a reply is not sent either.
    EXPECT_EQ(qzZIBsendQelmCommand(static_cast<qzZibChannel*>(channel_), message(kNoReply),
                                   static_cast<uint32_t>(kNoReply.size())),
              0u);
    // The peer sees the connection end behind at most the first command.
    EXPECT_TRUE(peer.wait_done(peer.connections() - 1));
    EXPECT_LE(qztest::count_http_requests(peer.received(peer.connections() - 1)), 3u);
    qzZIBcloseChannel(channel_);
    channel_ = nullptr;
  }
}

}  // namespace
