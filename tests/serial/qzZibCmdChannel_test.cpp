// Command channels end to end: the library loaded from a folder beside a
// plug-in, talking to a scripted controller on 127.0.0.1. The Ex opens ask
// the engine-information server on its fixed port, hence a serial test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cmd_channel_fixture.h"
#include "log_fixture.h"
#include "test_paths.h"

namespace {

using qztest::ClientLib;
using qztest::command_reply;
using qztest::FakePeer;
using qztest::PeerScript;
using qztest::qelm;

// The opens report failure with this value, not with a null pointer. Passed back as a handle, it
// is one that the send and receive exports answer without looking for a channel.
void* const kFailed = reinterpret_cast<void*>(-1);
constexpr uint16_t kFunc = 0x0100;  // a group that the plug-in passes unchanged
// Goes into a command's reply-mode field. A synchronous send of such a command returns without
// waiting for a reply.
constexpr uint16_t kNoReply = 0xFFFF;

// Serves both as the scripted answer and as the expected value, so a comparison covers the 16-byte
// header as well as the body.
std::string reply_to(uint16_t cmd, const std::string& body) { return qelm(kFunc, cmd, 0, body); }

using Clock = std::chrono::steady_clock;
long elapsed_ms(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// The library beside a plug-in, and a peer.
class CmdChannel : public qztest::LibBesidePlugin {
 protected:
  // Opens a channel after scripting the peer's side: the handshake, then
  // one reply per entry (each after one more request has arrived).
  void* open_with(const std::vector<std::string>& replies, PeerScript tail = PeerScript()) {
    // The handshake takes two requests, so with replies {A, B} the third request draws A and the
    // fourth draws B; the steps of tail follow after that. Each call scripts one further
    // connection of the peer, in the order in which the channels are opened.
    PeerScript s;
    qztest::answer_handshake(s);
    for (const std::string& r : replies) s.await_request().send(command_reply(r));
    for (auto& step : tail.steps) s.steps.push_back(step);
    peer_.script(s);
    qzZibOpenParam p = qztest::plain_param(peer_);
    return lib_->open_ml(&p);
  }

  // With the default body the message is 16 header bytes plus 4, hence the length 20 that the
  // tests pass. The library takes the message over when it queues it; after a refusal it is still
  // the caller's to free.
  void* command(uint16_t cmd, uint16_t reply_mode = 0, const std::string& body = "body") {
    return lib_->message(qelm(kFunc, cmd, reply_mode, body));
  }

  FakePeer peer_;
};

// The fake plug-in widens every command it converts by 4 bytes and fails
// every reply that starts with 0xEE.
class CmdChannelFakePlugin : public CmdChannel {
 protected:
  std::string plugin() const override { return "fake_a"; }
};

TEST_F(CmdChannel, SyncSendReturnsTheReplyAndTheCommandReachesThePeerUnchanged) {
  void* ch = open_with({reply_to(7, "pong")});
  ASSERT_NE(ch, kFailed);
  void* reply = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(lib_->sync_send(ch, command(7, 0, "ping"), 20, &reply, 0, &length), 0u);
  EXPECT_EQ(ClientLib::bytes(reply, length), reply_to(7, "pong"));
  lib_->dealloc(reply);
  // The peer's copy is compared whole, header included, to show that the plug-in left this group
  // of commands alone.
  EXPECT_EQ(qztest::last_command(peer_.received()), qelm(kFunc, 7, 0, "ping"));
  EXPECT_EQ(lib_->close(ch), 0u);
}

TEST_F(CmdChannel, NoReplyCommandReturnsOnceQueuedAndLeavesTheOutParametersAlone) {
  void* ch = open_with({});
  ASSERT_NE(ch, kFailed);
  // Neither null nor zero, so that even clearing the two out parameters would show. A failed
  // exchange, in contrast, does clear them.
  void* reply = reinterpret_cast<void*>(0x1234);
  uint32_t length = 99;
  EXPECT_EQ(lib_->sync_send(ch, command(1, kNoReply), 20, &reply, 0, &length), 0u);
  EXPECT_EQ(reply, reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(length, 99u);
  // The send returns before the command is on the wire, so the test waits for it: two requests of
  // the handshake and this one make three.
  EXPECT_TRUE(qztest::wait_requests(peer_, 3));
  EXPECT_EQ(lib_->close(ch), 0u);
}

// Two threads queue on one channel; the second waits while the first's
// reply arrives, and each still gets its own.
TEST_F(CmdChannel, TwoThreadsOnOneChannelEachGetTheirOwnReply) {
  // The first reply is held back until release() is called, which leaves time to start the second
  // thread while the first command is still unanswered.
  PeerScript s;
  qztest::answer_handshake(s)
      .await_request()
      .await_release()
      .send(command_reply(reply_to(1, "for-a")))
      .await_request()
      .send(command_reply(reply_to(2, "for-b")));
  peer_.script(s);
  qzZibOpenParam p = qztest::plain_param(peer_);
  void* ch = lib_->open_ml(&p);
  ASSERT_NE(ch, kFailed);

  struct Side {
    // No call here is expected to return 9, so a side that never got as far as its receive is told
    // apart from one that succeeded.
    uint32_t rc = 9;
    std::string reply;
  } a, b;
  // The receive names the channel but no command, so the library has to pick the reply by the
  // calling thread. If it handed replies out first come, first served, b could take "for-a" while
  // a is still held at its flag.
  auto take = [&](Side* side) {
    void* r = nullptr;
    uint32_t n = 0;
    side->rc = lib_->recv(ch, &r, 0, &n);
    side->reply = ClientLib::bytes(r, n);
    lib_->dealloc(r);
  };
  std::mutex m;
  std::condition_variable cv;
  bool go_a = false;
  std::thread ta([&] {
    // A failed ASSERT in a lambda leaves just that lambda. The test goes on to the joins, where rc
    // still being 9 gives the failure away.
    ASSERT_EQ(lib_->send(ch, command(1), 20), 0u);
    std::unique_lock<std::mutex> g(m);
    // The predicate makes the wait return at once if the flag was set before this thread got here,
    // and the ten seconds keep a failed run from hanging.
    ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(10), [&] { return go_a; }));
    g.unlock();
    take(&a);
  });
  // Fixes the order on the wire. The script answers by position, so if b's command could overtake
  // a's, it would be the one answered with "for-a".
  ASSERT_TRUE(qztest::wait_requests(peer_, 3)) << "a's command is out";
  std::thread tb([&] {
    ASSERT_EQ(lib_->send(ch, command(2), 20), 0u);
    take(&b);
  });
  peer_.release();
  {
    // The flag changes under the mutex, so the notification cannot fall between the waiter's look
    // at the flag and its going to sleep.
    std::lock_guard<std::mutex> g(m);
    go_a = true;
  }
  cv.notify_all();
  ta.join();
  tb.join();
  EXPECT_EQ(a.rc, 0u);
  EXPECT_EQ(b.rc, 0u);
  EXPECT_EQ(a.reply, reply_to(1, "for-a"));
  EXPECT_EQ(b.reply, reply_to(2, "for-b"));
  lib_->close(ch);
}

TEST_F(CmdChannel, RepliesOfOneThreadComeBackInTheOrderSent) {
  void* ch = open_with({reply_to(1, "one"), reply_to(2, "two"), reply_to(3, "three")});
  ASSERT_NE(ch, kFailed);
  // All three commands are sent before the first receive, so the library has to keep the replies
  // apart and in order by itself. The peer answers requests 3, 4 and 5 in turn.
  for (uint16_t cmd = 1; cmd <= 3; cmd++) ASSERT_EQ(lib_->send(ch, command(cmd), 20), 0u);
  const char* want[] = {"one", "two", "three"};
  for (uint16_t cmd = 1; cmd <= 3; cmd++) {
    void* r = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(lib_->recv(ch, &r, 0, &n), 0u);
    EXPECT_EQ(ClientLib::bytes(r, n), reply_to(cmd, want[cmd - 1]));
    lib_->dealloc(r);
  }
  lib_->close(ch);
}

// What a reply callback saw, from whichever thread it ran on.
struct CallbackSeen {
  // Guards the fields that note() writes, since the callback runs on a thread of the library while
  // the test waits on its own.
  std::mutex m;
  std::condition_variable cv;
  bool called = false;
  std::string reply;
  void* channel = nullptr;
  qzZibResultInfo info{};
  std::thread::id thread;

  // Copies the reply, frees it with the library's own function and then wakes the waiter.
  // dealloc_fn is the exported function carried as a plain pointer, so it has to be cast back to
  // its exact type.
  void note(void* reply_msg, void* dealloc_fn) {
    std::lock_guard<std::mutex> g(m);
    uint32_t n;
    // The callback is given no length, so it is read from the header: the body length sits at byte
    // 12. For the body "cb" that is 2, and 16 + 2 = 18 bytes are copied. memcpy avoids assuming
    // that the address is aligned.
    memcpy(&n, static_cast<uint8_t*>(reply_msg) + 12, 4);
    reply.assign(static_cast<char*>(reply_msg), 16 + n);
    // The callback owns the reply and has to free it, after the copy above, because the memory is
    // gone afterwards.
    reinterpret_cast<void* (*)(void*)>(dealloc_fn)(reply_msg);
    thread = std::this_thread::get_id();
    called = true;
    cv.notify_all();
  }
  bool wait() {
    // Returns true at once if the callback has already run, and false if ten seconds pass without
    // it.
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, std::chrono::seconds(10), [&] { return called; });
  }
};
// Global because the callbacks get no pointer of the caller's choosing. The rows of the test share
// it, so it has to be reset between them.
CallbackSeen g_seen;
// Has to be set before the first command goes out, as the callbacks free their reply through it.
void* g_dealloc;

void on_reply(void* reply) { g_seen.note(reply, g_dealloc); }
void on_reply_channel(void* reply, void* channel) {
  // Written before note() without the mutex. The test sees it because note() then sets called
  // under the mutex and wait() reads called under the same one, so this line must stay ahead of
  // the note() call.
  g_seen.channel = channel;
  g_seen.note(reply, g_dealloc);
}
void on_reply_info(void* reply, qzZibResultInfo* info) {
  // Copies the record instead of keeping the pointer, so nothing depends on how long the library
  // keeps it. It has to come before note(), like the channel above.
  g_seen.info = *info;
  g_seen.note(reply, g_dealloc);
}

TEST_F(CmdChannel, CallbackModesDeliverOnAThreadOfTheirOwnWithTheirArguments) {
  struct Row {
    uint32_t mode;
    qzZibCallback callback;
  };
  // The mode decides which arguments the library passes: the reply alone for 1, 2 and 5, the
  // channel as well for 3 and 6, a result record as well for 4 and 7. The casts hide the signature
  // from the compiler, so a function in the wrong row would be called with arguments it does not
  // expect.
  const Row rows[] = {{1, reinterpret_cast<qzZibCallback>(on_reply)},
                      {2, reinterpret_cast<qzZibCallback>(on_reply)},
                      {5, reinterpret_cast<qzZibCallback>(on_reply)},
                      {3, reinterpret_cast<qzZibCallback>(on_reply_channel)},
                      {6, reinterpret_cast<qzZibCallback>(on_reply_channel)},
                      {4, reinterpret_cast<qzZibCallback>(on_reply_info)},
                      {7, reinterpret_cast<qzZibCallback>(on_reply_info)}};
  g_dealloc = reinterpret_cast<void*>(lib_->dealloc);
  for (const Row& r : rows) {
    SCOPED_TRACE("mode " + std::to_string(r.mode));
    FakePeer peer;
    PeerScript s;
    qztest::answer_handshake(s).await_request().send(command_reply(reply_to(5, "cb")));
    peer.script(s);
    qzZibOpenParamEx p = qztest::ex_param(peer);
    p.callback = r.callback;
    p.callback_mode = r.mode;
    void* ch = lib_->open_ex(&p);
    ASSERT_NE(ch, kFailed);
    {
      // Without this reset, wait() would return at once from the second row on, and as every row
      // expects the same reply "cb", the stale one would pass unnoticed. It is done before the
      // send, when no callback can be due yet.
      std::lock_guard<std::mutex> g(g_seen.m);
      g_seen.called = false;
      g_seen.channel = nullptr;
      g_seen.info = {};
    }
    // A wait for a reply that goes to the callback would never end.
    void* reply = nullptr;
    uint32_t length = 0;
    // The refused command is not queued and stays the test's to free. The peer's script has an
    // answer for one command, the one sent below.
    void* refused = command(5);
    EXPECT_EQ(lib_->sync_send(ch, refused, 20, &reply, 0, &length), 1u);
    lib_->dealloc(refused);
    EXPECT_EQ(lib_->recv(ch, &reply, 0, &length), 1u);

    ASSERT_EQ(lib_->send(ch, command(5), 20), 0u);
    ASSERT_TRUE(g_seen.wait());
    EXPECT_EQ(g_seen.reply, reply_to(5, "cb"));
    // The callback must not run inside the send on the caller's own thread.
    EXPECT_NE(g_seen.thread, std::this_thread::get_id());
    if (r.mode == 3 || r.mode == 6) {
      EXPECT_EQ(g_seen.channel, ch);
    }
    if (r.mode == 4 || r.mode == 7) {
      EXPECT_EQ(g_seen.info.size, 12u);
      EXPECT_EQ(g_seen.info.channel, ch);
      EXPECT_EQ(g_seen.info.result, 0u);
    }
    EXPECT_EQ(lib_->close(ch), 0u);
  }
}

TEST_F(CmdChannel, ResetDuringTheReplyGivesConnectionBrokenAndNoReply) {
  PeerScript tail;
  tail.await_request().reset();
  void* ch = open_with({}, tail);
  ASSERT_NE(ch, kFailed);
  // Filled with values that the failed call has to overwrite with null and 0, the opposite of a
  // command without a reply.
  void* reply = reinterpret_cast<void*>(0x1234);
  uint32_t length = 99;
  qzZibResultInfo info{};
  info.size = sizeof info;
  EXPECT_EQ(lib_->sync_send_ex(ch, command(3), 20, &reply, 0, &length, &info), 0xFFFDu);
  EXPECT_EQ(reply, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(info.channel, ch);
  EXPECT_EQ(info.result, 0x20000u);
  // 10054 is the Winsock number for a connection reset by the peer. The library reports socket
  // errors in that numbering here too, not as the local errno.
  EXPECT_EQ(info.socket_error, 10054u);
  // The log line carries the start of the failed command in hex: 0100 is the group and 0003 the
  // command number.
  EXPECT_NE(log().find("[ZIB] sync reply recv error .\n0100 0003 0000 0000\nsrc\\qzZibSyncTask:475\n"),
            std::string::npos);
  lib_->close(ch);
}

// A receive time-out records no socket error of its own: the code follows
// from the last one recorded, here the send's 0.
TEST_F(CmdChannel, ReceiveTimeOutGivesTheCodeOfTheRecordedSocketError) {
  PeerScript s;
  // The peer takes the command and then stays silent with the connection open, so nothing but the
  // time-out can end the wait.
  qztest::answer_handshake(s).await_request();
  peer_.script(s);
  qzZibOpenParamEx p = qztest::ex_param(peer_);
  p.recv_timeout = 100;
  void* ch = lib_->open_ex(&p);
  ASSERT_NE(ch, kFailed);
  void* reply = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(lib_->sync_send(ch, command(3), 20, &reply, 0, &length), 0xFFFFu);
  EXPECT_EQ(reply, nullptr);
  lib_->close(ch);
}

// A controller that answers each command only after the receive time-out
// (here 200 ms): once the next request has come. The first command fails by
// its time-out, and since no reply tells which request it answers, every
// later one fails as a broken connection without being sent, rather than get
// the reply of the command before it. A channel opened anew works again.
TEST_F(CmdChannel, RepliesLaterThanTheReceiveTimeOutReachNoOtherCommand) {
  PeerScript slow;
  qztest::answer_handshake(slow);
  slow.await_request();
  // Each reply waits for the request after its own: the answer to command 0 (request 3) would go
  // out once request 4 arrives. If command 1 were sent, it would read that answer as its own.
  // Since it is refused unsent, request 4 never comes and none of the late replies leaves the
  // peer.
  for (uint16_t cmd = 0; cmd < 4; ++cmd) slow.await_request().send(command_reply(reply_to(cmd, "late")));
  peer_.script(slow);
  PeerScript prompt;
  qztest::answer_handshake(prompt).await_request().send(command_reply(reply_to(9, "in time")));
  // The second script serves the second connection, the one made by the reopened channel further
  // down.
  peer_.script(prompt);

  qzZibOpenParamEx p = qztest::ex_param(peer_);
  p.recv_timeout = 200;
  void* ch = lib_->open_ex(&p);
  ASSERT_NE(ch, kFailed);
  for (uint16_t cmd = 0; cmd < 4; ++cmd) {
    SCOPED_TRACE("command " + std::to_string(cmd));
    void* reply = nullptr;
    uint32_t length = 0;
    qzZibResultInfo info{};
    info.size = sizeof info;
    // Command 0 runs into its own time-out and gives 0xFFFF; commands 1 to 3 find the channel
    // already out of step and give 0xFFFD.
    EXPECT_EQ(lib_->sync_send_ex(ch, command(cmd), 20, &reply, 0, &length, &info), cmd == 0 ? 0xFFFFu : 0xFFFDu);
    EXPECT_EQ(ClientLib::bytes(reply, length), "");
    lib_->dealloc(reply);
    if (cmd > 0) {
      EXPECT_EQ(info.result, 0x20000u);
    }
  }
  EXPECT_TRUE(qztest::wait_requests(peer_, 3));
  EXPECT_EQ(qztest::count_http_requests(peer_.received(0)), 3u) << "the handshake's two and the first command";
  EXPECT_EQ(lib_->close(ch), 0u);

  ch = lib_->open_ex(&p);
  ASSERT_NE(ch, kFailed);
  void* reply = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(lib_->sync_send(ch, command(9), 20, &reply, 0, &length), 0u);
  EXPECT_EQ(ClientLib::bytes(reply, length), reply_to(9, "in time"));
  lib_->dealloc(reply);
  EXPECT_EQ(lib_->close(ch), 0u);
}

TEST_F(CmdChannelFakePlugin, ReplyConversionFaultGivesFF00WithThePartlyConvertedReply) {
  // Replaces the first header byte with the one that makes the fake plug-in fail. The length word
  // is left as it was, so the peer's answer is still well formed and just the conversion goes
  // wrong.
  const std::string faulty = "\xEE" + reply_to(4, "partial").substr(1);
  void* ch = open_with({faulty});
  ASSERT_NE(ch, kFailed);
  void* reply = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(lib_->sync_send(ch, command(4), 20, &reply, 0, &length), 0xFF00u);
  // The reply is handed out although the code is not 0, so a caller has to free it on this failure
  // as well.
  EXPECT_EQ(ClientLib::bytes(reply, length), faulty);
  lib_->dealloc(reply);
  lib_->close(ch);
}

TEST_F(CmdChannelFakePlugin, AfterNotConvertExternalCommandsAndRepliesPassUnconverted) {
  const std::string faulty = "\xEE" + reply_to(4, "raw").substr(1);
  // The same reply is scripted twice and the same command sent twice, so any difference between
  // the two rounds comes from the switch between them.
  void* ch = open_with({faulty, faulty});
  ASSERT_NE(ch, kFailed);
  void* reply = nullptr;
  uint32_t length = 0;
  const std::string cmd = qelm(kFunc, 4, 0, "body");
  EXPECT_EQ(lib_->sync_send(ch, lib_->message(cmd), 20, &reply, 0, &length), 0xFF00u);
  lib_->dealloc(reply);
  // The peer got the converted command: 20 bytes widened by 4 make 24. After the switch it gets
  // the plain 20.
  EXPECT_EQ(qztest::last_command(peer_.received()).size(), cmd.size() + 4);

  // Non-zero means success here, unlike the sends and receives. The switch works on a channel
  // already in use.
  EXPECT_NE(lib_->not_convert(ch), 0);
  EXPECT_EQ(lib_->sync_send(ch, lib_->message(cmd), 20, &reply, 0, &length), 0u);
  EXPECT_EQ(ClientLib::bytes(reply, length), faulty);
  lib_->dealloc(reply);
  EXPECT_EQ(qztest::last_command(peer_.received()), cmd);
  lib_->close(ch);
}

// The reply conversion gets the command as its request, and the plug-in
// bounds a request by its header: a command that claims more than it holds
// must not make the plug-in read past it (the sanitizer build would see it).
TEST_F(CmdChannel, CommandClaimingMoreThanItHoldsIsASafeRequest) {
  void* ch = open_with({reply_to(0x03F1, std::string(24, '\x01'))});
  ASSERT_NE(ch, kFailed);
  std::string claims = qelm(kFunc, 0x03F1, 0, "");  // a service setting, body cut off
  uint32_t claimed = 64;
  // Overwrites the body length at byte 12: the header now claims 64 bytes of body while the
  // message ends after its 16 header bytes. The length passed to the send is the true 16.
  memcpy(&claims[12], &claimed, 4);
  void* reply = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(lib_->sync_send(ch, lib_->message(claims), 16, &reply, 0, &length), 0u);
  EXPECT_EQ(ClientLib::bytes(reply, length), reply_to(0x03F1, std::string(24, '\x01')));
  lib_->dealloc(reply);
  lib_->close(ch);
}

// Counts matches that do not overlap, as the search goes on behind each one: "aa" occurs twice in
// "aaaa". The text looked for must not be empty, or the search would never move on.
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Every send export refuses; a handle that is no channel is refused by the
// queueing with its log line, and the plain synchronous sends add theirs.
TEST_F(CmdChannel, MisuseIsRefusedWithOneAndNothingQueued) {
  void* ch = open_with({});
  ASSERT_NE(ch, kFailed);
  // An address that can be read but belongs to no channel.
  int not_a_channel = 0;
  struct Row {
    const char* name;
    void* handle;
    bool command;
    uint32_t length;
    bool no_channel;
  };
  // 15 is one byte less than a header. The last column tells whether the handle itself is bad,
  // since that alone brings the log lines; a bad command on a good channel is refused without
  // them.
  const Row rows[] = {{"NULL command", ch, false, 20, false},
                      {"shorter than a header", ch, true, 15, false},
                      {"not a channel", &not_a_channel, true, 20, true},
                      {"NULL handle", nullptr, true, 20, true}};
  const std::string invalid = "ERROR in qzZIBsendQelmCommandEx: invalid info\n";
  const std::string sync_failed = "ERROR in qzZIBsyncSendQelmMessage: qzZIBsendQelmCommand returned 1\n";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    void* cmd = r.command ? command(1) : nullptr;
    void* reply = nullptr;
    uint32_t length = 0;
    qzZibResultInfo info{};
    info.size = sizeof info;
    // The log keeps growing from row to row, so the lines are counted as the difference between
    // before and after.
    const std::string before = log();
    EXPECT_EQ(lib_->send(r.handle, cmd, r.length), 1u);
    EXPECT_EQ(lib_->send_ex(r.handle, cmd, r.length, &info), 1u);
    EXPECT_EQ(info.result, 1u);
    EXPECT_EQ(lib_->sync_send(r.handle, cmd, r.length, &reply, 0, &length), 1u);
    // Cleared so that the next check proves that this call wrote the 1, not the one before it.
    info.result = 0;
    EXPECT_EQ(lib_->sync_send_ex(r.handle, cmd, r.length, &reply, 0, &length, &info), 1u);
    EXPECT_EQ(info.result, 1u);
    EXPECT_EQ(lib_->sync_send_ml(r.handle, cmd, r.length, &reply, 0, &length), 1u);
    const std::string after = log();
    // Five because each of the five sends above tries to queue the command once.
    EXPECT_EQ(occurrences(after, invalid) - occurrences(before, invalid), r.no_channel ? 5u : 0u);
    EXPECT_EQ(occurrences(after, sync_failed) - occurrences(before, sync_failed), r.no_channel ? 2u : 0u);
    // The same command was offered five times and is freed once, which holds as long as no
    // refusing call keeps or frees it.
    if (cmd != nullptr) lib_->dealloc(cmd);
  }
  // The length is taken before the close, so whatever the close itself puts on the wire is not
  // counted.
  size_t before = peer_.received().size();
  EXPECT_EQ(lib_->close(ch), 0u);
  EXPECT_EQ(qztest::count_http_requests(peer_.received().substr(0, before)), 2u) << "only the handshake went out";
}

TEST_F(CmdChannel, CloseFreesQueuedCommandsAndUntakenRepliesAndNeverWaitsForASilentPeer) {
  PeerScript tail;
  tail.await_request();  // silent from here on
  void* ch = open_with({reply_to(1, "untaken")}, tail);
  ASSERT_NE(ch, kFailed);
  // Leaves the channel with work in every state: command 1 answered but its reply not fetched,
  // command 2 sent and unanswered, commands 3 and 4 still queued.
  for (uint16_t cmd = 1; cmd <= 4; cmd++) ASSERT_EQ(lib_->send(ch, command(cmd), 20), 0u);
  ASSERT_TRUE(qztest::wait_requests(peer_, 4)) << "the second command is out, awaiting its reply";
  auto start = Clock::now();
  EXPECT_EQ(lib_->close(ch), 0u);
  EXPECT_LT(elapsed_ms(start), 2000);
  // The sanitizer configuration reports the commands and the reply if they leak.
}

TEST_F(CmdChannel, WaiterWokenByACloseReturnsOneWithNoReply) {
  PeerScript tail;
  tail.await_request();
  void* ch = open_with({}, tail);
  ASSERT_NE(ch, kFailed);
  uint32_t rc = 9;
  void* reply = reinterpret_cast<void*>(0x1234);
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    uint32_t n = 0;
    rc = lib_->sync_send(ch, command(1), 20, &reply, 0, &n);
    done = true;
  });
  // Makes sure that the command has gone out, so the close meets a send that is waiting for its
  // reply and not one that has yet to start.
  ASSERT_TRUE(qztest::wait_requests(peer_, 3));
  auto start = Clock::now();
  // The waiting send holds the API lock, and the peer will not answer. The close has to get
  // through all the same, or neither thread would come back within the bound.
  EXPECT_EQ(lib_->close(ch), 0u);
  waiter.join();
  EXPECT_LT(elapsed_ms(start), 2000);
  EXPECT_EQ(rc, 1u);
  EXPECT_EQ(reply, nullptr);
}

TEST_F(CmdChannel, AHandleReusedAfterCloseReachesTheNewChannel) {
  void* first = open_with({});
  ASSERT_NE(first, kFailed);
  ASSERT_EQ(lib_->close(first), 0u);
  EXPECT_EQ(lib_->close(first), 1u) << "its slot is free";
  void* second = open_with({reply_to(2, "new")});
  // A handle stands for a slot, not for one particular open, so a caller still holding the old
  // value now reaches the new channel. The send below uses first on purpose.
  ASSERT_EQ(second, first) << "the lowest free slot is taken again";
  void* reply = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(lib_->sync_send(first, command(2), 20, &reply, 0, &length), 0u);
  EXPECT_EQ(ClientLib::bytes(reply, length), reply_to(2, "new"));
  lib_->dealloc(reply);
  EXPECT_EQ(qztest::last_command(peer_.received(1)), qelm(kFunc, 2, 0, "body"));
  lib_->close(second);
}

TEST_F(CmdChannel, SixtyThreeChannelsOpenAtOnceAndTheNextOpenFails) {
  std::vector<void*> channels;
  for (int i = 0; i < 63; i++) {
    void* ch = open_with({});
    ASSERT_NE(ch, kFailed) << i;
    channels.push_back(ch);
  }
  // Nothing is scripted for this open, as it has to fail before it connects.
  qzZibOpenParam p = qztest::plain_param(peer_);
  EXPECT_EQ(lib_->open_ml(&p), kFailed);
  EXPECT_NE(log().find("ERROR in qzZIBcreateSocket: qzZIBgetFirstEmpty failed\n"), std::string::npos);
  // No connect was made, so there is no socket error to report.
  qzZibOpenParamEx ex = qztest::ex_param(peer_);
  // A pattern that the failed open has to replace with 0; left at 0 from the start, the check
  // below would prove nothing.
  ex.info.socket_error = 0xA5A5A5A5u;
  EXPECT_EQ(lib_->open_ex(&ex), kFailed);
  EXPECT_EQ(ex.info.result, 0x20000u);
  EXPECT_EQ(ex.info.socket_error, 0u);
  for (void* ch : channels) EXPECT_EQ(lib_->close(ch), 0u);
}

TEST_F(CmdChannel, UnloadingWithChannelsOpenClosesThemWithinTheBound) {
  PeerScript tail;
  tail.await_request();
  // One channel is closed with a reply outstanding and the other with nothing to do, so the unload
  // has to end both kinds.
  void* waiting = open_with({}, tail);
  void* idle = open_with({});
  ASSERT_NE(waiting, kFailed);
  ASSERT_NE(idle, kFailed);
  ASSERT_EQ(lib_->send(waiting, command(1), 20), 0u);
  ASSERT_TRUE(qztest::wait_requests(peer_, 3));
  auto start = Clock::now();
  ASSERT_TRUE(lib_->unload());
  EXPECT_LT(elapsed_ms(start), 2000);
  std::string text = log();
  EXPECT_NE(text.find("QELM close reqest (qzZIBcloseSync)"), std::string::npos);
}

// The API lock is held across a synchronous send's wait: a second thread's
// send on another channel waits, while a handle of -1 is answered at once by
// every send and receive export, touching nothing.
TEST_F(CmdChannel, ApiLockHoldsOtherSendsWhileAReplyIsAwaited) {
  PeerScript held;
  qztest::answer_handshake(held).await_request().await_release().send(command_reply(reply_to(1, "late")));
  peer_.script(held);
  qzZibOpenParam p = qztest::plain_param(peer_);
  void* slow = lib_->open_ml(&p);
  void* other = open_with({reply_to(2, "other")});
  ASSERT_NE(slow, kFailed);
  ASSERT_NE(other, kFailed);

  std::thread first([&] {
    void* r = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(lib_->sync_send(slow, command(1), 20, &r, 0, &n), 0u);
    lib_->dealloc(r);
  });
  // Once its command is out, the first thread is inside the synchronous send and holds the lock,
  // which the calls below rely on.
  ASSERT_TRUE(qztest::wait_requests(peer_, 3));

  void* r = nullptr;
  uint32_t n = 0;
  qzZibResultInfo info{};
  info.size = sizeof info;
  info.result = 0xA5A5A5A5u;
  // These calls run while the lock is held and before this thread releases the peer, so one that
  // waited for the lock would stall here. The null command and zero length would earn a 1 on a
  // real channel; with -1 the answer is 0, except from the ML send, which gives 1.
  const struct {
    const char* name;
    uint32_t rc;
    uint32_t want;
  } minus_one[] = {
      {"sync send", lib_->sync_send(kFailed, nullptr, 0, &r, 0, &n), 0},
      {"sync send Ex", lib_->sync_send_ex(kFailed, nullptr, 0, &r, 0, &n, &info), 0},
      {"sync send ML", lib_->sync_send_ml(kFailed, nullptr, 0, &r, 0, &n), 1},
      {"send", lib_->send(kFailed, nullptr, 0), 0},
      {"send Ex", lib_->send_ex(kFailed, nullptr, 0, &info), 0},
      {"receive", lib_->recv(kFailed, &r, 0, &n), 0},
      {"receive Ex", lib_->recv_ex(kFailed, &r, 0, &n, &info), 0},
  };
  for (const auto& row : minus_one) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.rc, row.want);
  }
  EXPECT_EQ(info.result, 0xA5A5A5A5u) << "nothing touched";

  std::atomic<bool> second_done{false};
  std::thread second([&] {
    void* r2 = nullptr;
    uint32_t n2 = 0;
    EXPECT_EQ(lib_->sync_send(other, command(2), 20, &r2, 0, &n2), 0u);
    lib_->dealloc(r2);
    second_done = true;
  });
  // The second command must not leave while the first reply is awaited.
  EXPECT_FALSE(peer_.wait_received(peer_.received(1).size() + 1, 1, 200));
  EXPECT_FALSE(second_done);
  peer_.release();
  first.join();
  second.join();
  EXPECT_TRUE(second_done);
  lib_->close(slow);
  lib_->close(other);
}

}  // namespace
