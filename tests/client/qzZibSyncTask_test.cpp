// The send task against a scripted controller on 127.0.0.1, through the
// internal send and receive entries and the exports: which waiting command
// a reply reaches, and what a channel does once an exchange failed after
// its request began to go out.
#include "qzZibSyncTask.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "cmd_channel_fixture.h"
#include "cmd_task_fixture.h"
#include "pl_fault.h"
#include "plugin_folder.h"
#include "qzZibApiLock.h"
#include "qzZibChannelTable.h"
#include "qzZibClientApi.h"
#include "qzZibLibMain.h"
#include "qz_channel_fixture.h"
#include "qz_lib_log.h"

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
  static void SetUpTestSuite() { qzZIBInitApiLock(); }

  // A command channel whose peer answers the handshake and then runs tail.
  qzZibChannel* open_command(const PeerScript& tail, uint32_t recv_timeout, qzZibCallback callback = nullptr) {
    peer.script(qztest::handshake_then(tail));
    qzZibOpenParam p = qztest::plain_param(peer, callback);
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

// The result of a call that runs on a thread of its own, bounded: a call
// that waits for a reply that never comes is ended by closing the channel,
// and the row fails.
template <typename T>
T finish(void*& channel, std::future<T>& done) {
  if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "the call waits for a reply that cannot come";
    qzZIBcloseChannel(channel);
    channel = nullptr;
  }
  return done.get();
}

template <typename Call>
auto bounded(void*& channel, Call call) {
  auto done = std::async(std::launch::async, call);
  return finish(channel, done);
}

// A sync send of command, bounded.
Exchange sync_send(void*& channel, const std::string& command) {
  Exchange out{};
  out.info.size = sizeof out.info;
  void* reply = nullptr;
  uint32_t length = 0;
  auto* ch = static_cast<qzZibChannel*>(channel);
  out.code = bounded(channel, [&] {
    return qzZIBsyncSendQelmMessageEx(ch, message(command), static_cast<uint32_t>(command.size()), &reply, 0,
                                      &length, &out.info);
  });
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
    // A command without a reply is not sent either: it is refused and
    // stays the caller's.
    void* no_reply = message(kNoReply);
    uint16_t rc = qzZIBsendQelmCommand(static_cast<qzZibChannel*>(channel_), no_reply,
                                       static_cast<uint32_t>(kNoReply.size()));
    EXPECT_EQ(rc, 0xFFFDu);
    if (rc != 0) qzZIBdeallocQelmMsg(no_reply);
    // The peer sees the connection end behind at most the first command.
    EXPECT_TRUE(peer.wait_done(peer.connections() - 1));
    EXPECT_LE(qztest::count_http_requests(peer.received(peer.connections() - 1)), 3u);
    qzZIBcloseChannel(channel_);
    channel_ = nullptr;
  }
}

// The bytes of a reply handed out, which is freed.
std::string take(void* reply, uint32_t length) {
  std::string bytes = reply != nullptr ? qztest::ClientLib::bytes(reply, length) : "";
  qzZIBdeallocQelmMsg(reply);
  return bytes;
}

// Nodes of the channel's send queue (or of its reply list), counted under
// the queue's (the list's) mutex.
template <typename Head>
size_t count_nodes(pl_mutex* mutex, Head* const* head) {
  pl_mutex_wait(mutex, PL_INFINITE);
  size_t n = 0;
  for (auto* node = reinterpret_cast<qzZibCmdNode*>(*head); node != nullptr; node = node->next) ++n;
  pl_mutex_release(mutex);
  return n;
}
size_t queued(void* channel) {
  auto* ch = static_cast<qzZibChannel*>(channel);
  return count_nodes(ch->cmd.send_queue_mutex, &ch->queue_head);
}
size_t listed(void* channel) {
  auto* ch = static_cast<qzZibChannel*>(channel);
  return count_nodes(ch->cmd.reply_mutex, &ch->cmd.reply_head);
}

template <typename Done>
bool wait_until(Done done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A sync send on a thread with send-only commands outstanding gets its own
// reply, whether theirs were listed before it or came while it waited; the
// thread's receives then take theirs, in order.
TEST_F(SendTask, SyncSendTakesOnlyItsOwnReply) {
  const std::string pending[2] = {qelm(0x0100, 0x0011, 0x0060, "pending 1"), qelm(0x0100, 0x0012, 0x0060, "pending 2")};
  const std::string pending_reply[2] = {qelm(0x0100, 0x1011, 0, "pending 1's reply"),
                                        qelm(0x0100, 0x1012, 0, "pending 2's reply")};
  const struct {
    const char* name;
    bool listed_first;
  } rows[] = {
      {"their replies are listed before the sync send", true},
      {"their replies come while the sync send waits", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    PeerScript tail;
    tail.await_request().await_release().send(command_reply(pending_reply[0]));
    tail.await_request().send(command_reply(pending_reply[1]));
    tail.await_request().send(command_reply(kLaterReply));
    peer.hold();
    ASSERT_NE(open_command(tail, QZ_ZIB_NO_TIMEOUT), nullptr);

    struct Got {
      uint32_t sync_code;
      std::string sync_reply;
      uint32_t codes[2];
      std::string replies[2];
    };
    std::promise<void> sent, go;
    auto worker = std::async(std::launch::async, [&, go_on = go.get_future()] {
      Got got{};
      for (const std::string& c : pending)
        EXPECT_EQ(qzZIBsendQelmCmd(channel_, message(c), static_cast<uint32_t>(c.size())), 0u);
      sent.set_value();
      go_on.wait();
      void* reply = nullptr;
      uint32_t length = 0;
      got.sync_code = qzZIBsyncSendQelmMsg(channel_, message(kLater), static_cast<uint32_t>(kLater.size()), &reply,
                                           0, &length);
      got.sync_reply = take(reply, length);
      for (int i = 0; i < 2; ++i) {
        reply = nullptr;
        got.codes[i] = qzZIBrecvQelmRsp(channel_, &reply, 0, &length);
        got.replies[i] = take(reply, length);
      }
      return got;
    });
    sent.get_future().wait();
    if (row.listed_first) {
      peer.release();
      EXPECT_TRUE(wait_until([&] { return listed(channel_) == 2; }));
      go.set_value();
    } else {
      go.set_value();
      // The first command's reply is held back; the second and the sync
      // send's command wait behind it.
      EXPECT_TRUE(wait_until([&] { return queued(channel_) == 2; }));
      peer.release();
    }
    Got got = finish(channel_, worker);
    ASSERT_NE(channel_, nullptr);
    EXPECT_EQ(got.sync_code, 0u);
    EXPECT_EQ(got.sync_reply, kLaterReply);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(got.codes[i], 0u) << i;
      EXPECT_EQ(got.replies[i], pending_reply[i]) << i;
    }
    qzZIBcloseChannel(channel_);
    channel_ = nullptr;
  }
}

enum class Export { Send, SendEx, Sync, SyncEx, SyncMl };

bool has_info(Export e) { return e == Export::SendEx || e == Export::SyncEx; }
bool is_sync(Export e) { return e != Export::Send && e != Export::SendEx; }

// Whether the page of message memory at p is still mapped.
bool mapped(const void* p) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  return msync(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) / page * page), page, MS_ASYNC) == 0;
}

// The command through the export; the reply, if any, is freed.
uint32_t send_through(Export e, void* channel, void* command, uint32_t length, qzZibResultInfo* info) {
  void* reply = nullptr;
  uint32_t reply_length = 0;
  uint32_t rc = 0;
  switch (e) {
    case Export::Send: return qzZIBsendQelmCmd(channel, command, length);
    case Export::SendEx: return qzZIBsendQelmCmdEx(channel, command, length, info);
    case Export::Sync: rc = qzZIBsyncSendQelmMsg(channel, command, length, &reply, 0, &reply_length); break;
    case Export::SyncEx: rc = qzZIBsyncSendQelmMsgEx(channel, command, length, &reply, 0, &reply_length, info); break;
    case Export::SyncMl: rc = qzZIBsyncSendQelmMsgML(channel, command, length, &reply, 0, &reply_length); break;
  }
  qzZIBdeallocQelmMsg(reply);
  return rc;
}

struct Refusal {
  const char* name;
  Export through;
  std::string command;
};

// Sends each row's command on a channel that is out of step: each fails at
// once as a broken connection, is logged as not sent and is not queued. A
// sync send frees its command, as it does one that failed after it was
// queued; a send-only export leaves it the caller's.
void expect_refused(void*& channel, const Refusal* rows, size_t n) {
  const std::string kRefused = "[ZIB] command channel out of step: command not sent";
  qztest::LibLog log;
  for (size_t i = 0; i < n; ++i) {
    const Refusal& row = rows[i];
    SCOPED_TRACE(row.name);
    qzZibResultInfo info{};
    info.size = sizeof info;
    void* command = message(row.command);
    void* ch = channel;
    uint32_t rc = bounded(channel, [&] {
      return send_through(row.through, ch, command, static_cast<uint32_t>(row.command.size()), &info);
    });
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(rc, 0xFFFDu);
    EXPECT_EQ(queued(channel), 0u);
    if (has_info(row.through)) {
      EXPECT_EQ(info.channel, channel);
      EXPECT_EQ(info.result, 0x20000u);
      EXPECT_EQ(info.socket_error, 10053u);
    }
    bool refused = log.count(kRefused) == i + 1;
    EXPECT_TRUE(refused);
    if (is_sync(row.through)) {
      EXPECT_FALSE(mapped(command));
    } else if (refused) {
      EXPECT_TRUE(mapped(command));
      qzZIBdeallocQelmMsg(command);
    }
  }
}

// Once a channel is out of step no send export accepts a command, whatever
// it expects back: none reaches the controller, none is dropped unseen.
TEST_F(SendTask, OnAnOutOfStepChannelEverySendFailsAtOnce) {
  const std::string reboot = qelm(0x0100, 0xC000, 0x0060, std::string(8, '\x11'));
  const Refusal rows[] = {
      {"send-only, reply-waiting", Export::Send, kLater},
      {"send-only, no reply", Export::Send, kNoReply},
      {"send-only Ex, reply-waiting", Export::SendEx, kLater},
      {"send-only Ex, no reply", Export::SendEx, kNoReply},
      {"sync, reply-waiting", Export::Sync, kLater},
      {"sync, no reply", Export::Sync, kNoReply},
      {"sync Ex, no reply", Export::SyncEx, kNoReply},
      {"sync ML, reply-waiting", Export::SyncMl, kLater},
      // The pre-filter would replace it and make up a reply.
      {"sync, a reboot", Export::Sync, reboot},
  };
  PeerScript tail;
  tail.await_request();  // and never answers
  ASSERT_NE(open_command(tail, 100), nullptr);
  EXPECT_EQ(sync_send(channel_, kFirst).code, 0xFFFFu);
  ASSERT_NE(channel_, nullptr);
  size_t requests = qztest::count_http_requests(peer.received(peer.connections() - 1));

  expect_refused(channel_, rows, std::size(rows));
  EXPECT_EQ(qztest::count_http_requests(peer.received(peer.connections() - 1)), requests);
}

std::atomic<int> g_callbacks;

void count_callback(void* reply) {
  qzZIBdeallocQelmMsg(reply);
  ++g_callbacks;
}

// On a callback channel a command refused as out of step reaches no
// callback: only the command that failed at the break gets one.
TEST_F(SendTask, OnAnOutOfStepCallbackChannelARefusedSendGetsNoCallback) {
  const Refusal rows[] = {
      {"send-only, reply-waiting", Export::Send, kLater},
      {"send-only Ex, reply-waiting", Export::SendEx, kLater},
      {"sync, no reply", Export::Sync, kNoReply},
  };
  PeerScript tail;
  tail.await_request();  // and never answers
  g_callbacks = 0;
  ASSERT_NE(open_command(tail, 100, reinterpret_cast<qzZibCallback>(count_callback)), nullptr);
  EXPECT_EQ(qzZIBsendQelmCmd(channel_, message(kFirst), static_cast<uint32_t>(kFirst.size())), 0u);
  ASSERT_TRUE(wait_until([] { return g_callbacks == 1; }));

  expect_refused(channel_, rows, std::size(rows));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(g_callbacks, 1);
}

// On an out-of-step channel a receive for which no reply can come any more
// fails at once as a broken connection, also when it began to wait before
// the break; a reply that the thread is owed is still handed out first.
TEST_F(SendTask, OnAnOutOfStepChannelAReceiveWithNothingOwedFailsAtOnce) {
  const struct {
    const char* name;
    bool send_only;  // the breaking command is the receiving thread's own, sent with qzZIBsendQelmCmd
    bool waits_before;  // the receive begins before the break
  } rows[] = {
      {"another thread's sync send broke the channel", false, false},
      {"the thread's own send-only command broke it", true, false},
      {"the receive waits when the break comes", false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    PeerScript tail;
    tail.await_request();  // and never answers
    ASSERT_NE(open_command(tail, 100), nullptr);
    void* ch = channel_;
    struct Got {
      uint32_t code;
      void* reply;
      uint32_t length;
      qzZibResultInfo info;
    };
    auto receive = [ch] {
      Got got{0, &got, 1, {}};
      got.info.size = sizeof got.info;
      got.code = qzZIBrecvQelmRspEx(ch, &got.reply, 0, &got.length, &got.info);
      return got;
    };
    std::future<Got> waiting;
    if (row.waits_before) waiting = std::async(std::launch::async, receive);
    if (row.send_only) {
      auto own = std::async(std::launch::async, [&] {
        EXPECT_EQ(qzZIBsendQelmCmd(ch, message(kFirst), static_cast<uint32_t>(kFirst.size())), 0u);
        Got first = receive();
        EXPECT_EQ(first.code, 0xFFFFu);
        EXPECT_EQ(first.reply, nullptr);
        return receive();
      });
      waiting = std::move(own);
    } else {
      EXPECT_EQ(sync_send(channel_, kFirst).code, 0xFFFFu);
      ASSERT_NE(channel_, nullptr);
      if (!row.waits_before) waiting = std::async(std::launch::async, receive);
    }
    Got got = finish(channel_, waiting);
    EXPECT_EQ(got.code, 0xFFFDu);
    EXPECT_EQ(got.reply, nullptr);
    EXPECT_EQ(got.length, 0u);
    EXPECT_EQ(got.info.channel, ch);
    EXPECT_EQ(got.info.result, 0x20000u);
    EXPECT_EQ(got.info.socket_error, 10053u);
    if (channel_ != nullptr) qzZIBcloseChannel(channel_);
    channel_ = nullptr;
  }
}

}  // namespace
