// What a command channel makes of bytes that answer no command, and of a
// socket step of an exchange that fails with an error outside the error
// table: against a scripted controller on 127.0.0.1, through the exports.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cmd_channel_fixture.h"
#include "cmd_task_fixture.h"
#include "pl_fault.h"
#include "qzZibChannelTable.h"
#include "qzZibClientApi.h"

namespace {

using qztest::command_reply;
using qztest::PeerScript;
using qztest::qelm;

constexpr uint16_t kNoReplyMode = 0xFFFF;

// A command whose body names it, and the reply that answers it.
std::string tagged(uint16_t cmd, const std::string& tag, uint16_t reply_mode = 0x0060) {
  return qelm(0x0100, cmd, reply_mode, tag);
}
std::string reply_to(uint16_t cmd, const std::string& tag) { return qelm(0x0100, 0x1000 | cmd, 0, tag + "'s reply"); }

struct Outcome {
  uint32_t code;
  std::string reply;
  bool null_reply;
  qzZibResultInfo info;
};

class Exchanges : public qztest::CmdTaskFixture {
 protected:
  // An Ex open (record of 44 bytes) whose peer answers the handshake and
  // then runs tail.
  qzZibChannel* open_ex(const PeerScript& tail, uint32_t recv_timeout) {
    peer.script(qztest::handshake_then(tail));
    qzZibOpenParamEx p = qztest::ex_param(peer, 44);
    p.recv_timeout = recv_timeout;
    void* h = qzZIBopenCmdChannelEx(&p);
    EXPECT_NE(h, reinterpret_cast<void*>(-1));
    channel_ = h == reinterpret_cast<void*>(-1) ? nullptr : h;
    return static_cast<qzZibChannel*>(channel_);
  }

  // A sync send through the export; the channel's receive time-out bounds it.
  Outcome send(const std::string& command) {
    Outcome out{};
    out.info.size = sizeof out.info;
    void* message = qzZIBallocQelmMsg(static_cast<uint32_t>(command.size()));
    memcpy(message, command.data(), command.size());
    void* reply = nullptr;
    uint32_t length = 0;
    out.code = qzZIBsyncSendQelmMsgEx(channel_, message, static_cast<uint32_t>(command.size()), &reply, 0, &length,
                                      &out.info);
    out.null_reply = reply == nullptr;
    if (reply != nullptr) out.reply = qztest::ClientLib::bytes(reply, length);
    qzZIBdeallocQelmMsg(reply);
    return out;
  }

  // Requests that reached the peer on the channel's connection.
  size_t requests() const { return qztest::count_http_requests(peer.received(peer.connections() - 1)); }
};

void expect_broken(const Outcome& got, void* channel, uint32_t socket_error) {
  EXPECT_EQ(got.code, 0xFFFDu);
  EXPECT_TRUE(got.null_reply);
  EXPECT_EQ(got.info.channel, channel);
  EXPECT_EQ(got.info.result, 0x20000u);
  EXPECT_EQ(got.info.socket_error, socket_error);
}

constexpr uint32_t kHandshakeRequests = 2;

// Bytes that wait on the connection when no reply is owed answer no command
// that is still to go out: the channel is out of step, and the next commands
// fail as a broken connection without being sent. Line ends alone are no
// such bytes. The first command's own outcome is whatever its read gave.
TEST_F(Exchanges, BytesThatAnswerNoCommandPutTheChannelOutOfStep) {
  const std::string first = tagged(0x0001, "first");
  const std::string no_reply = tagged(0x0003, "no reply", kNoReplyMode);
  const std::string first_reply = command_reply(reply_to(0x0001, "first"));
  const std::string stray = command_reply(reply_to(0x0009, "nobody"));
  struct Row {
    const char* name;
    std::string command;  // the first command
    PeerScript answer;    // the controller's answer to it
    uint32_t code;        // the first command's outcome
    std::string reply;
    bool in_step;  // the later commands go out and get their replies
  } rows[] = {
      {"a second reply in the same write", first, PeerScript().await_request().send(first_reply + stray), 0,
       reply_to(0x0001, "first"), false},
      // The unsolicited reply cannot be told from the real one: it reaches
      // the first command, and the real one reaches nobody.
      {"an unsolicited reply, then the real one", first,
       PeerScript().await_request().send(stray).pause_ms(20).send(first_reply), 0, reply_to(0x0009, "nobody"), false},
      {"a reply to a command that expects none", no_reply, PeerScript().await_request().send(stray), 0, "", false},
      {"an empty frame for a command that expects none", no_reply,
       PeerScript().await_request().send(qztest::frame_reply(6, 0xFE, "")), 0, "", false},
      {"the end of the connection after the reply", first, PeerScript().await_request().send(first_reply).close(), 0,
       reply_to(0x0001, "first"), false},
      {"line ends after the reply", first,
       PeerScript().await_request().send(first_reply).pause_ms(20).send("\r\n\n\r\n"), 0, reply_to(0x0001, "first"),
       true},
  };
  for (uint32_t timeout : {1000u, QZ_ZIB_NO_TIMEOUT}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << row.name << (timeout == QZ_ZIB_NO_TIMEOUT ? "" : ", with time-out"));
      PeerScript tail = row.answer;
      for (const char* tag : {"later", "last"})
        tail.await_request().send(command_reply(reply_to(0x0002, tag)));
      qzZibChannel* ch = open_ex(tail, timeout);
      ASSERT_NE(ch, nullptr);

      const Outcome got = send(row.command);
      EXPECT_EQ(got.code, row.code);
      EXPECT_EQ(got.reply, row.reply);
      // The next command goes out once the controller's answer is there.
      ASSERT_EQ(pl_socket_wait_readable(ch->socket, 5000), 1);

      for (const char* tag : {"later", "last"}) {
        SCOPED_TRACE(tag);
        const Outcome later = send(tagged(0x0002, tag));
        if (row.in_step) {
          EXPECT_EQ(later.code, 0u);
          EXPECT_EQ(later.reply, reply_to(0x0002, tag));
        } else {
          expect_broken(later, channel_, 10053);
        }
      }
      close_channel();
      EXPECT_EQ(requests(), kHandshakeRequests + (row.in_step ? 3 : 1));
    }
  }
}

// A socket step of an exchange that fails with an error the error table
// does not list fails the command as a broken connection, with that error
// in its result info; listed errors give their own codes.
TEST_F(Exchanges, FailedStepsWithUnlistedErrorsAreABrokenConnection) {
  struct Row {
    const char* name;
    pl_call call;  // the nth call of this kind in the exchange fails
    unsigned nth;
    int err;
    uint32_t socket_error;
    uint32_t code;
    uint32_t result;
    bool sent;  // the request reached the controller
  } rows[] = {
      // The first receive call of an exchange is the look before the send.
      {"look before the send, out of memory", PL_CALL_RECV, 1, ENOMEM, 10055, 0xFFFD, 0x20000, false},
      {"send, host unreachable", PL_CALL_SEND, 1, EHOSTUNREACH, 10065, 0xFFFD, 0x20000, false},
      {"reply receive, host unreachable", PL_CALL_RECV, 2, EHOSTUNREACH, 10065, 0xFFFD, 0x20000, true},
      {"reply receive, network unreachable", PL_CALL_RECV, 2, ENETUNREACH, 10051, 0xFFFD, 0x20000, true},
      {"reply receive, reset", PL_CALL_RECV, 2, ECONNRESET, 10054, 0xFFFD, 0x20000, true},
      {"reply receive, timed out", PL_CALL_RECV, 2, ETIMEDOUT, 10060, 0xFFFE, 0x40000, true},
  };
  for (uint32_t timeout : {1000u, QZ_ZIB_NO_TIMEOUT}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << row.name << (timeout == QZ_ZIB_NO_TIMEOUT ? "" : ", with time-out"));
      ASSERT_NE(open_ex(PeerScript().await_request().send(command_reply(reply_to(0x0001, "first"))), timeout),
                nullptr);
      pl_fault_inject(row.call, row.nth, row.err);
      const Outcome got = send(tagged(0x0001, "first"));
      pl_fault_clear();
      EXPECT_EQ(got.code, row.code);
      EXPECT_TRUE(got.null_reply);
      EXPECT_EQ(got.info.channel, channel_);
      EXPECT_EQ(got.info.result, row.result);
      EXPECT_EQ(got.info.socket_error, row.socket_error);
      if (row.sent) {
        EXPECT_TRUE(qztest::wait_requests(peer, kHandshakeRequests + 1, peer.connections() - 1));
      }
      close_channel();
      EXPECT_EQ(requests(), kHandshakeRequests + (row.sent ? 1 : 0));
    }
  }
}

}  // namespace
