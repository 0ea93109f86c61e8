// A process that has the library loaded forks, and the child leaves (exit),
// unloads, closes the handles it inherited or calls other exports with
// them. The child has only the thread that forked, so a wait for a task of
// the library never ends there; its channels' sockets are the parent's
// connections, so a shutdown of one breaks the parent's channel. The child
// must end within a second, and afterwards the parent's channels go on
// working: a command round trip and a status message delivered. With the
// channels open before the fork, the round trip is under way as the process
// forks, so a parent thread holds the API lock and the channel's locks then.
// An application's own fork handler, registered before it loaded the
// library, runs in the child before the library's handler: what it does
// there must act as in a child all the same. Nothing a child does is
// logged.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "child_leak_check.h"
#include "cmd_channel_fixture.h"
#include "plugin_folder.h"
#include "qzZibClientApi.h"
#include "qz_fake_peer.h"
#include "qz_status_peer.h"
#include "test_paths.h"

namespace {

using Clock = std::chrono::steady_clock;
void* const kFailed = reinterpret_cast<void*>(-1);

// Exit codes of the children that the parent forks.
enum : int { kCloseFailed = 3, kExportNotRefused = 4, kOpenNotRefused = 5 };
// The exit code of the process that plays the parent: the set-up failed,
// or the sum of what went wrong (0: nothing).
enum : int { kNoLibrary = 128, kNotOpened = 129, kNoFork = 130 };
enum : int {
  kChildHung = 1,
  kChildFailed = 2,
  kRoundTripFailed = 4,
  kNoStatusMessage = 8,
  kChildConnected = 16,
  kChildLogged = 32,
  kRequestSentTwice = 64
};

std::string what_went_wrong(int code) {
  if (code == kNoLibrary) return "the library did not load";
  if (code == kNotOpened) return "the channels did not open";
  if (code == kNoFork) return "the callback did not fork";
  std::string text;
  if (code & kChildHung) text += "the child had not ended after 1 s; ";
  if (code & kChildFailed) text += "the child ended with a failure; ";
  if (code & kRoundTripFailed) text += "the parent's command round trip failed; ";
  if (code & kNoStatusMessage) text += "the parent's status message was not delivered; ";
  if (code & kChildConnected) text += "the child's open connected; ";
  if (code & kChildLogged) text += "the child logged; ";
  if (code & kRequestSentTwice) text += "the controller received a request twice; ";
  return text;
}

// Runs parent(row) in a process of its own and checks its exit code.
template <typename Row>
void run_parent(void (*parent)(void*), Row* row) {
  const int status = qztest::run_in_child(parent, row, 20);
  if (WIFSIGNALED(status)) {
    ADD_FAILURE() << "the parent ended by signal " << WTERMSIG(status);
    return;
  }
  EXPECT_EQ(WEXITSTATUS(status), 0) << what_went_wrong(WEXITSTATUS(status));
}

template <typename F>
F sym(void* lib, const char* name) {
  void* p = dlsym(lib, name);
  if (!p) _exit(kNoLibrary);
  return reinterpret_cast<F>(p);
}


struct Channels {
  void* command = kFailed;
  void* status = kFailed;
};

// A command and its reply on the channel: 0 when the reply came.
uint32_t round_trip(void* lib, void* channel, const char* body) {
  const std::string command = qztest::qelm(0x0101, 0x1000, 0, body);
  void* msg = sym<decltype(&qzZIBallocQelmMsg)>(lib, "qzZIBallocQelmMsg")(static_cast<uint32_t>(command.size()));
  memcpy(msg, command.data(), command.size());
  void* reply = nullptr;
  uint32_t length = 0;
  const uint32_t rc = sym<decltype(&qzZIBsyncSendQelmMsg)>(lib, "qzZIBsyncSendQelmMsg")(
      channel, msg, static_cast<uint32_t>(command.size()), &reply, 0, &length);
  return rc == 0 && reply == nullptr ? 1 : rc;
}

// ---- what the child does --------------------------------------------------------

enum class Child { Exit, Unload, CloseHandles, OtherExports, Open };

// The child's exit code: 0 when every call answered as it should. An open
// goes to the peer at open_port, which must see no connection.
int run_child(Child what, void* lib, const Channels& ch, uint16_t open_port) {
  switch (what) {
    case Child::Exit:
      exit(0);  // runs the library's shut-down
    case Child::Unload:
      dlclose(lib);
      return 0;
    case Child::CloseHandles: {
      auto close = sym<decltype(&qzZIBcloseChannel)>(lib, "qzZIBcloseChannel");
      const uint32_t command = close(ch.command), status = close(ch.status);
      // Once let go, a handle is no channel of the child's any more.
      const uint32_t again = close(ch.command);
      fprintf(stderr, "child's closes: %u %u, again %u\n", command, status, again);
      return command == 0 && status == 0 && again == 1 ? 0 : kCloseFailed;
    }
    case Child::OtherExports: {
      // Each is refused at once and sends nothing on the parent's connection.
      const uint32_t sent = round_trip(lib, ch.command, "child");
      void* status = nullptr;
      uint32_t length = 0;
      const uint32_t received = sym<decltype(&qzZIBrecvQelmSts)>(lib, "qzZIBrecvQelmSts")(ch.status, &status, &length);
      fprintf(stderr, "child's send: %u, receive: %u\n", sent, received);
      return sent != 0 && received != 0 ? 0 : kExportNotRefused;
    }
    case Child::Open: {
      qzZibOpenParam p{};
      p.host = "127.0.0.1";
      p.port = open_port;
      return sym<decltype(&qzZIBopenCmdChannelML)>(lib, "qzZIBopenCmdChannelML")(&p) == kFailed ? 0 : kOpenNotRefused;
    }
  }
  return 0;
}

// ---- what the parent does -------------------------------------------------------

enum class Where { AfterFork, EarlyHandler };

struct Row {
  const char* name;
  bool open_before_fork;
  Child child;
  Where where;  // in the child as fork returns, or in an application handler that runs before the library's
  const char* library;
  const char* log_folder;
};

// What the application's fork handler works with, set before the fork.
struct EarlyHandler {
  const Row* row;
  void* lib;
  Channels channels;
  uint16_t open_port;
  int code;
} early;

void early_child_handler() {
  if (early.row == nullptr) return;
  qztest::skip_leak_check_in_this_child();
  early.code = run_child(early.row->child, early.lib, early.channels, early.open_port);
}

Channels open_channels(void* lib, const qztest::FakePeer& command_peer, const qztest::FakePeer& status_peer) {
  Channels ch;
  qzZibOpenParam cmd = qztest::plain_param(command_peer);
  ch.command = sym<decltype(&qzZIBopenCmdChannelML)>(lib, "qzZIBopenCmdChannelML")(&cmd);
  qzZibOpenParamEx sts = qztest::ex_param(status_peer);
  sts.recv_timeout = 0xFFFFFFFFu;
  ch.status = sym<decltype(&qzZIBopenStsChannelEx)>(lib, "qzZIBopenStsChannelEx")(&sts);
  if (ch.command == kFailed || ch.status == kFailed) _exit(kNotOpened);
  return ch;
}

// 0 once the child ended well within a second. A child that has not is
// given a few more seconds for whatever else its shut-down does to the
// parent's connections, then killed.
int await_child(pid_t pid, const char* name) {
  const auto t0 = Clock::now();
  int status = 0;
  if (!qztest::child_ended(pid, 1000, &status)) {
    qztest::end_child(pid, 4000, &status);
    return kChildHung;
  }
  const std::chrono::duration<double, std::milli> took = Clock::now() - t0;
  printf("[ figure ] a forked child that %s ended after %.1f ms\n", name, took.count());
  fflush(stdout);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : kChildFailed;
}

void parent(void* arg) {
  const Row* row = static_cast<const Row*>(arg);
  // Registered before the library is loaded, so it runs first in the child.
  if (row->where == Where::EarlyHandler) pthread_atfork(nullptr, nullptr, early_child_handler);
  setenv("ZIB_LOG", "LOCAL", 1);
  setenv("ZIB_LOGPATH", row->log_folder, 1);
  void* lib = dlopen(row->library, RTLD_NOW | RTLD_LOCAL);
  if (!lib) _exit(kNoLibrary);
  qztest::FakePeer command_peer;
  qztest::PeerScript cs;
  qztest::answer_handshake(cs).await_request().await_release().send(
      qztest::command_reply(qztest::qelm(0x0101, 0x1000, 0, "pong")));
  command_peer.script(cs);
  qztest::FakePeer status_peer;
  qztest::PeerScript ss;
  qztest::status_start(ss).await_release().send(
      qztest::chunk(qztest::status_body(qztest::qelm(0x0100, 0x1000, 0, "status"), 1)));
  status_peer.script(ss);
  // What a child's open would connect to, for the rows whose child opens.
  std::optional<qztest::FakePeer> open_peer;
  if (row->child == Child::Open) open_peer.emplace();
  const uint16_t open_port = open_peer ? open_peer->port() : 0;

  Channels ch;
  std::atomic<uint32_t> command_rc{99};
  std::thread command;
  auto start_round_trip = [&] {
    command = std::thread([&] { command_rc = round_trip(lib, ch.command, "ping"); });
    // The handshake's two requests, then the command.
    if (!qztest::wait_requests(command_peer, 3)) _exit(kNotOpened);
  };
  if (row->open_before_fork) {
    ch = open_channels(lib, command_peer, status_peer);
    start_round_trip();
  }
  early = EarlyHandler{row, lib, ch, open_port, 0};
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) _exit(kChildFailed);
  if (pid == 0) {
    if (row->where == Where::EarlyHandler) _exit(early.code);
    qztest::skip_leak_check_in_this_child();
    _exit(run_child(row->child, lib, ch, open_port));
  }
  // The parent's channels are tried whatever the child did, to show both.
  int code = await_child(pid, row->name);
  if (open_peer && open_peer->connections() != 0) code |= kChildConnected;
  // The parent itself never names its command channel in a line.
  char named[32];
  snprintf(named, sizeof named, "socket = %p", ch.command);
  if (ch.command != kFailed &&
      qztest::read_file(std::string(row->log_folder) + "/ziblog/varek_qelm_log.txt").find(named) != std::string::npos)
    code |= kChildLogged;
  if (!row->open_before_fork) {
    ch = open_channels(lib, command_peer, status_peer);
    start_round_trip();
  }
  command_peer.release();
  command.join();
  if (command_rc != 0) code |= kRoundTripFailed;

  status_peer.release();
  void* status = nullptr;
  uint32_t length = 0;
  if (sym<decltype(&qzZIBrecvQelmSts)>(lib, "qzZIBrecvQelmSts")(ch.status, &status, &length) != 0 ||
      status == nullptr)
    code |= kNoStatusMessage;
  _exit(code);
}

TEST(ForkedChild, EndsAtOnceAndLeavesTheParentsChannelsWorking) {
  qztest::PluginFolder folder;  // a copy of its own, not loaded in this process
  folder.add_real("ulk.so");
  qztest::copy_file(qztest::client_lib(), folder.file("libqzZibClientApi.so"));
  const std::string library = folder.file("libqzZibClientApi.so");
  const Row rows[] = {
      {"leaves by exit with channels open", true, Child::Exit, Where::AfterFork, nullptr, nullptr},
      {"unloads with channels open", true, Child::Unload, Where::AfterFork, nullptr, nullptr},
      {"closes the inherited handles", true, Child::CloseHandles, Where::AfterFork, nullptr, nullptr},
      {"calls other exports with the inherited handles", true, Child::OtherExports, Where::AfterFork, nullptr,
       nullptr},
      {"opens a channel", true, Child::Open, Where::AfterFork, nullptr, nullptr},
      {"leaves by exit with nothing open", false, Child::Exit, Where::AfterFork, nullptr, nullptr},
      {"unloads with nothing open", false, Child::Unload, Where::AfterFork, nullptr, nullptr},
      // A handler cannot unload: the C library holds its fork-handler lock
      // while the handlers run, and the unload drops the library's handler.
      {"leaves by exit in an early fork handler", true, Child::Exit, Where::EarlyHandler, nullptr, nullptr},
      {"closes the inherited handles in an early fork handler", true, Child::CloseHandles, Where::EarlyHandler,
       nullptr, nullptr},
      {"opens a channel in an early fork handler", true, Child::Open, Where::EarlyHandler, nullptr, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    qztest::TempDir log_folder;
    Row row = r;
    row.library = library.c_str();
    row.log_folder = log_folder.path().c_str();
    run_parent(parent, &row);
  }
}

// ---- the callback that forks --------------------------------------------------

// Set once the channel is open: the callbacks of the opening thread (the
// handshake's traces) do not fork.
std::atomic<bool> armed{false};
std::atomic<bool> forked{false};
std::atomic<pid_t> child_pid{0};
uint32_t fork_direction = 0;  // the trace direction that forks

// Forks on the first call once armed. The child returns, as the parent does.
void fork_once() {
  if (!armed || forked.exchange(true)) return;
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    qztest::skip_leak_check_in_this_child();
    return;
  }
  child_pid = pid;
}

void on_trace(void*, uint32_t direction, const uint8_t*, uint32_t) {
  if (direction == fork_direction) fork_once();
}

std::atomic<uint32_t> statuses{0};
std::atomic<uint32_t> status_flags{0};

void on_status(void* message, qzZibResultInfo* info) {
  (void)message;
  status_flags |= info->result;
  statuses++;
  fork_once();
}

std::atomic<uint32_t> replies{0};

void on_reply(void* message) {
  (void)message;
  replies++;
  fork_once();
}

// ---- the rows -------------------------------------------------------------------

enum class Callback { StatusCallback, StatusTrace, CommandTraceSent, CommandTraceReceived, ReplyCallback };

struct CallbackRow {
  const char* name;
  Callback where;
  const char* folder;
};

constexpr uint32_t kStatusMessages = 4;

// 0 once the child that the callback forked ended well within a second; it
// is killed otherwise.
int await_callback_child() {
  const auto until = Clock::now() + std::chrono::seconds(2);
  while (child_pid == 0) {
    if (Clock::now() > until) _exit(kNoFork);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int status = 0;
  if (!qztest::end_child(child_pid, 1000, &status)) return kChildHung;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : kChildFailed;
}

// Waits at most 2 s for the count to reach n.
bool reaches(const std::atomic<uint32_t>& count, uint32_t n) {
  const auto until = Clock::now() + std::chrono::seconds(2);
  while (count < n) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string status_message(uint32_t n) { return qztest::qelm(0x0100, 0x1000, 0, "status" + std::to_string(n)); }

// A status channel whose messages come once the test lets them go; the
// first comes as a plain response (the one shape of a status read that the
// trace sees), the rest as chunks.
int status_round(void* lib, Callback where) {
  qztest::FakePeer peer;
  qztest::PeerScript s;
  qztest::status_start(s).await_release();
  if (where == Callback::StatusTrace)
    s.send(qztest::http_ok(qztest::status_body(status_message(1), 1)));
  else
    s.send(qztest::chunk(qztest::status_body(status_message(1), 1)));
  for (uint32_t n = 2; n <= kStatusMessages; ++n) s.send(qztest::chunk(qztest::status_body(status_message(n), n)));
  peer.script(s);

  qzZibOpenParamEx p = qztest::ex_param(peer, sizeof(qzZibOpenParamEx));
  p.recv_timeout = 2000;
  if (where == Callback::StatusCallback) {
    p.callback = reinterpret_cast<qzZibCallback>(on_status);
    p.callback_mode = 4;
  } else {
    p.trace_callback = on_trace;
    fork_direction = QZ_ZIB_TRACE_RECEIVED;
  }
  void* ch = sym<decltype(&qzZIBopenStsChannelEx)>(lib, "qzZIBopenStsChannelEx")(&p);
  if (ch == nullptr || ch == kFailed) _exit(kNotOpened);
  armed = true;
  // All messages go at once: a child that went on reading would take some.
  peer.release();
  int code = await_callback_child();
  if (where == Callback::StatusCallback) {
    if (!reaches(statuses, kStatusMessages) || status_flags != 0) code |= kNoStatusMessage;
    return code;
  }
  auto recv = sym<decltype(&qzZIBrecvQelmStsEx)>(lib, "qzZIBrecvQelmStsEx");
  for (uint32_t n = 1; n <= kStatusMessages; ++n) {
    void* message = nullptr;
    uint32_t length = 0;
    qzZibResultInfo info{};
    info.size = sizeof info;
    if (recv(ch, &message, &length, &info) != 0 || message == nullptr || info.result != 0) code |= kNoStatusMessage;
  }
  return code;
}

std::string reply_message(uint32_t n) { return qztest::qelm(0x0101, 0x1000, 0, "reply" + std::to_string(n)); }

// Two commands on a command channel, each answered by its own reply.
int command_round(const qztest::ClientLib& lib, Callback where) {
  qztest::FakePeer peer;
  qztest::PeerScript s;
  qztest::answer_handshake(s);
  for (uint32_t n = 1; n <= 2; ++n) s.await_request().send(qztest::command_reply(reply_message(n)));
  peer.script(s);

  qzZibOpenParamEx p = qztest::ex_param(peer, sizeof(qzZibOpenParamEx));
  if (where == Callback::ReplyCallback) {
    p.callback = reinterpret_cast<qzZibCallback>(on_reply);
    p.callback_mode = 1;
  } else {
    p.trace_callback = on_trace;
    fork_direction = where == Callback::CommandTraceSent ? QZ_ZIB_TRACE_SENT : QZ_ZIB_TRACE_RECEIVED;
  }
  void* ch = lib.open_ex(&p);
  if (ch == kFailed) _exit(kNotOpened);
  armed = true;

  int code = 0;
  std::string got[2];
  for (uint32_t n = 1; n <= 2; ++n) {
    const std::string command = qztest::qelm(0x0101, 0x1000, 0, "command" + std::to_string(n));
    if (where == Callback::ReplyCallback) {
      if (lib.send(ch, lib.message(command), static_cast<uint32_t>(command.size())) != 0 || !reaches(replies, n))
        code |= kRoundTripFailed;
    } else {
      void* reply = nullptr;
      uint32_t length = 0;
      if (lib.sync_send(ch, lib.message(command), static_cast<uint32_t>(command.size()), &reply, 0, &length) != 0)
        code |= kRoundTripFailed;
      got[n - 1] = qztest::ClientLib::bytes(reply, length);
    }
    if (n == 1) code |= await_callback_child();
  }
  if (where != Callback::ReplyCallback) {
    for (uint32_t n = 1; n <= 2; ++n) {
      if (got[n - 1].find("reply" + std::to_string(n)) == std::string::npos) code |= kRoundTripFailed;
    }
  }
  // The handshake's two requests and the two commands.
  if (qztest::count_http_requests(peer.received()) != 4) code |= kRequestSentTwice;
  return code;
}

void callback_parent(void* arg) {
  const CallbackRow* row = static_cast<const CallbackRow*>(arg);
  qztest::ClientLib lib(row->folder);
  if (row->where != Callback::StatusCallback && row->where != Callback::StatusTrace)
    _exit(command_round(lib, row->where));
  const std::string file = std::string(row->folder) + "/libqzZibClientApi.so";
  _exit(status_round(dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD), row->where));
}

// A callback that runs on one of the library's threads (a status callback
// on the receive task, a trace callback on the receive task or a send task,
// a reply callback on a reply thread) forks, and the child returns from it
// instead of leaving. The channel's socket is the parent's connection: the
// thread, the child's only one, must end at once, which ends the child,
// without reading, sending or shutting anything down. The parent's channel
// goes on as if nothing had happened: every status message arrives, in
// sequence, and each command gets its own reply, with no request sent twice.
TEST(ForkedChild, ReturningFromALibraryThreadsCallbackEndsTheThread) {
  qztest::PluginFolder folder;
  folder.add_real("ulk.so");
  const CallbackRow rows[] = {
      {"status callback on the receive task", Callback::StatusCallback, nullptr},
      {"status trace on the receive task", Callback::StatusTrace, nullptr},
      {"trace of a sent command on its send task", Callback::CommandTraceSent, nullptr},
      {"trace of a received reply on its send task", Callback::CommandTraceReceived, nullptr},
      {"reply callback on a reply thread", Callback::ReplyCallback, nullptr},
  };
  for (const CallbackRow& r : rows) {
    SCOPED_TRACE(r.name);
    CallbackRow row = r;
    row.folder = folder.path().c_str();
    run_parent(callback_parent, &row);
  }
}

}  // namespace
