// A process that has the library loaded forks, and the child leaves (exit),
// unloads, closes the handles it inherited or calls other exports with
// them. The child has only the thread that forked, so a wait for a task of
// the library never ends there; its channels' sockets are the parent's
// connections, so a shutdown of one breaks the parent's channel. The child
// must end within a second, and afterwards the parent's channels go on
// working: a command round trip and a status message delivered. With the
// channels open before the fork, the round trip is under way as the process
// forks, so a parent thread holds the API lock and the channel's locks then.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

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
enum : int { kCloseFailed = 3, kExportNotRefused = 4 };
// The exit code of the process that plays the parent: the set-up failed,
// or the sum of what went wrong (0: nothing).
enum : int { kNoLibrary = 64, kNotOpened = 65 };
enum : int { kChildHung = 1, kChildFailed = 2, kRoundTripFailed = 4, kNoStatusMessage = 8 };

std::string what_went_wrong(int code) {
  if (code == kNoLibrary) return "the library did not load";
  if (code == kNotOpened) return "the channels did not open";
  std::string text;
  if (code & kChildHung) text += "the child had not ended after 1 s; ";
  if (code & kChildFailed) text += "the child ended with a failure; ";
  if (code & kRoundTripFailed) text += "the parent's command round trip failed; ";
  if (code & kNoStatusMessage) text += "the parent's status message was not delivered; ";
  return text;
}

template <typename F>
F sym(void* lib, const char* name) {
  void* p = dlsym(lib, name);
  if (!p) _exit(kNoLibrary);
  return reinterpret_cast<F>(p);
}

// Set in the forked child. Its memory still holds what the parent's threads
// had in hand, but not those threads: the leak check that the sanitizer
// build runs at the child's exit would take that for leaks.
bool in_forked_child = false;

}  // namespace

extern "C" __attribute__((visibility("default"))) int __lsan_is_turned_off() { return in_forked_child ? 1 : 0; }

namespace {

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

enum class Child { Exit, Unload, CloseHandles, OtherExports };

// The child's exit code: 0 when every call answered as it should.
int run_child(Child what, void* lib, const Channels& ch) {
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
  }
  return 0;
}

// ---- what the parent does -------------------------------------------------------

struct Row {
  const char* name;
  bool open_before_fork;
  Child child;
  const char* library;
};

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
    if (!qztest::child_ended(pid, 4000, &status)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    return kChildHung;
  }
  const std::chrono::duration<double, std::milli> took = Clock::now() - t0;
  printf("[ figure ] a forked child that %s ended after %.1f ms\n", name, took.count());
  fflush(stdout);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : kChildFailed;
}

void parent(void* arg) {
  const Row* row = static_cast<const Row*>(arg);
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
  const pid_t pid = fork();
  if (pid < 0) _exit(kChildFailed);
  if (pid == 0) {
    in_forked_child = true;
    _exit(run_child(row->child, lib, ch));
  }
  // The parent's channels are tried whatever the child did, to show both.
  int code = await_child(pid, row->name);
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
      {"leaves by exit with channels open", true, Child::Exit, nullptr},
      {"unloads with channels open", true, Child::Unload, nullptr},
      {"closes the inherited handles", true, Child::CloseHandles, nullptr},
      {"calls other exports with the inherited handles", true, Child::OtherExports, nullptr},
      {"leaves by exit with nothing open", false, Child::Exit, nullptr},
      {"unloads with nothing open", false, Child::Unload, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Row row = r;
    row.library = library.c_str();
    const int status = qztest::run_in_child(parent, &row, 15);
    if (WIFSIGNALED(status)) {
      ADD_FAILURE() << "the parent ended by signal " << WTERMSIG(status);
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << what_went_wrong(WEXITSTATUS(status));
  }
}

}  // namespace
