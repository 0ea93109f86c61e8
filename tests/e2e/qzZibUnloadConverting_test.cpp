// An unload while the library's own threads are busy: a send task working
// through a queue of commands (converting each, and logging each send that
// fails), and the receive task taking in a stream of status messages.
// dlclose holds the dynamic loader's lock from before the library's
// shut-down begins, so a thread of the library that asks the loader for
// anything then (a plug-in's entry, the syslog function or library) waits
// for the unload, which waits for it: the unload hangs, or gives up on the
// thread and unmaps the code it later returns into. Each round is a child of
// its own that loads the library fresh, unloads it at a moment that varies
// from round to round and lives on a while; several children run at once to
// keep the rounds quick. The time between dlclose taking the lock and the
// library's shut-down is short; unloading through a module that uses the
// library (fake_client_user.c) makes it 20 ms long.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cmd_channel_fixture.h"
#include "log_fixture.h"
#include "plugin_folder.h"
#include "qzZibClientApi.h"
#include "qz_fake_peer.h"
#include "qz_status_peer.h"
#include "test_paths.h"

namespace {

using Clock = std::chrono::steady_clock;

// Exit codes of a child; a signal means a thread came back into unmapped code.
constexpr int kNoLoad = 2, kNotOpened = 3, kUnloadSlow = 6, kUnloadHung = 7;
constexpr int kUnloadBoundMs = 1000;
constexpr int kUnloadHungMs = 3000;
constexpr int kLiveOnMs = 300;
constexpr uint32_t kOutOfStep = 0xFFFD;  // a send refused on a channel that is out of step

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// How a child lets the library go: by its own dlclose, or by unloading a
// module of its own that uses the library, whose shut-down runs first and
// keeps the loader's lock held for 20 ms before the library's begins.
enum class Unload { Library, UserModule };

struct Round {
  const char* path;  // the library copy
  int number;
  Unload unload;
};

// The library copy of one child, loaded for it alone.
class Child {
 public:
  explicit Child(const Round& r) : round_(r) {
    lib_ = dlopen(r.path, RTLD_NOW | RTLD_LOCAL);
    if (!lib_) _exit(kNoLoad);
    if (r.unload == Unload::UserModule && !(user_ = dlopen(qztest::client_user_module().c_str(), RTLD_NOW)))
      _exit(kNoLoad);
  }
  template <typename F>
  F sym(const char* name) const {
    void* p = dlsym(lib_, name);
    if (!p) _exit(kNoLoad);
    return reinterpret_cast<F>(p);
  }
  int number() const { return round_.number; }

  // Unloads and lives on. A watchdog of the test program (which stays
  // mapped) ends a child whose unload hangs.
  [[noreturn]] void unload_and_live_on() {
    static std::atomic<bool> returned{false};
    std::thread([] {
      for (int ms = 0; ms < kUnloadHungMs && !returned; ++ms) sleep_ms(1);
      if (!returned) _exit(kUnloadHung);
    }).detach();
    const auto t0 = Clock::now();
    dlclose(lib_);
    if (user_) dlclose(user_);
    const bool in_time = Clock::now() - t0 < std::chrono::milliseconds(kUnloadBoundMs);
    returned = true;
    sleep_ms(kLiveOnMs);
    _exit(in_time ? 0 : kUnloadSlow);
  }

 private:
  Round round_;
  void* lib_ = nullptr;
  void* user_ = nullptr;
};

// 400 commands of 32 bytes that expect no reply, queued back to back on a
// command channel, and the unload 1 to 4 ms later while the send task
// converts and sends them. Once a send failed the channel is out of step
// and refuses the rest (0xFFFD, the command still the caller's): the
// unload then follows the send task's lines about the failure.
void queue_commands_and_unload(Child& c, qztest::FakePeer& peer) {
  qzZibOpenParam param = qztest::plain_param(peer);
  void* ch = c.sym<decltype(&qzZIBopenCmdChannelML)>("qzZIBopenCmdChannelML")(&param);
  if (ch == reinterpret_cast<void*>(-1)) _exit(kNotOpened);
  auto alloc = c.sym<decltype(&qzZIBallocQelmMsg)>("qzZIBallocQelmMsg");
  auto send = c.sym<decltype(&qzZIBsendQelmCmd)>("qzZIBsendQelmCmd");
  const std::string command = qztest::qelm(0x0101, 0x1000, 0xFFFF, std::string(16, 'c'));
  for (int i = 0; i < 400; ++i) {
    void* msg = alloc(static_cast<uint32_t>(command.size()));
    memcpy(msg, command.data(), command.size());
    const uint32_t rc = send(ch, msg, static_cast<uint32_t>(command.size()));
    if (rc == kOutOfStep) {
      c.sym<decltype(&qzZIBdeallocQelmMsg)>("qzZIBdeallocQelmMsg")(msg);
      break;
    }
    if (rc != 0) _exit(kNotOpened);
  }
  sleep_ms(1 + c.number() % 4);
  c.unload_and_live_on();
}

// A peer that takes the commands and never answers.
void command_queue_child(const Round& r) {
  Child c(r);
  qztest::FakePeer peer;
  qztest::PeerScript s;
  qztest::answer_handshake(s);
  peer.script(s);
  queue_commands_and_unload(c, peer);
}

// A peer that goes after the handshake: every send fails and logs its line.
void failing_sends_child(const Round& r) {
  Child c(r);
  qztest::FakePeer peer;
  qztest::PeerScript s;
  qztest::answer_handshake(s).close();
  peer.script(s);
  queue_commands_and_unload(c, peer);
}

void (*release_message)(void*);
void free_status(void* message) { release_message(message); }

// A status channel whose callback frees each message, a peer that streams
// status messages without pause and no pause of the receive task between
// them; the unload 20 to 29 ms after the open, while the task converts.
void status_stream_child(const Round& r) {
  setenv("ZIB_STSWAIT", "0", 1);
  Child c(r);
  release_message = c.sym<void (*)(void*)>("qzZIBdeallocQelmMsg");
  qztest::FakePeer peer;
  qztest::PeerScript s;
  std::string stream;
  for (uint32_t seq = 1; seq <= 20000; ++seq)
    stream += qztest::chunk(qztest::status_body(qztest::qelm(0x0100, 0x1000, 0, "status"), seq));
  qztest::status_start(s).send(stream);
  peer.script(s);
  qzZibOpenParamEx rec{};
  rec.size = 44;
  rec.host = "127.0.0.1";
  rec.port = peer.port();
  rec.callback = reinterpret_cast<qzZibCallback>(&free_status);
  rec.callback_mode = 1;
  rec.recv_timeout = 0xFFFFFFFFu;
  rec.info.size = sizeof rec.info;
  const auto opened = Clock::now();
  if (c.sym<decltype(&qzZIBopenStsChannelEx)>("qzZIBopenStsChannelEx")(&rec) == reinterpret_cast<void*>(-1))
    _exit(kNotOpened);
  std::this_thread::sleep_until(opened + std::chrono::milliseconds(20 + c.number() % 10));
  c.unload_and_live_on();
}

struct Rounds {
  const char* name;
  void (*child)(const Round&);
  void (*setup)();  // in the child, before the library is loaded
  Unload unload;
  int count;
};

void no_setup() {}

// Runs the rounds, several children at a time; "" when every child lived on
// after an unload that returned in time, else what became of the others.
std::string run_rounds(const Rounds& rounds, const std::string& path) {
  constexpr int kAtOnce = 8;
  std::string failures;
  for (int first = 0; first < rounds.count; first += kAtOnce) {
    std::vector<pid_t> pids;
    for (int n = first; n < rounds.count && n < first + kAtOnce; ++n) {
      const pid_t pid = fork();
      if (pid == 0) {
        alarm(20);
        rounds.setup();
        rounds.child(Round{path.c_str(), n, rounds.unload});
        _exit(0);
      }
      pids.push_back(pid);
    }
    for (size_t i = 0; i < pids.size(); ++i) {
      const std::string round = " round " + std::to_string(first + static_cast<int>(i)) + ": ";
      int status = 0;
      if (pids[i] < 0 || waitpid(pids[i], &status, 0) != pids[i])
        failures += round + "no child;";
      else if (WIFSIGNALED(status))
        failures += round + "signal " + std::to_string(WTERMSIG(status)) + ";";
      else if (WEXITSTATUS(status) != 0)
        failures += round + "exit " + std::to_string(WEXITSTATUS(status)) + ";";
    }
  }
  return failures;
}

class UnloadConverting : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.add_real("ulk.so");
    qztest::copy_file(qztest::client_lib(), path_);
  }
  void run(const std::vector<Rounds>& table) {
    for (const Rounds& r : table) {
      SCOPED_TRACE(r.name);
      EXPECT_EQ(run_rounds(r, path_), "");
    }
  }
  qztest::PluginFolder folder_;  // a copy of its own, never loaded in this process
  const std::string path_ = folder_.file("libqzZibClientApi.so");
};

TEST_F(UnloadConverting, WhileTheSendTaskWorksThroughAQueue) {
  run({{"unloaded by its dlclose", command_queue_child, no_setup, Unload::Library, 40},
       {"unloaded with a module that uses it", command_queue_child, no_setup, Unload::UserModule, 8}});
}

TEST_F(UnloadConverting, WhileTheReceiveTaskTakesInAStream) {
  run({{"unloaded by its dlclose", status_stream_child, no_setup, Unload::Library, 40},
       {"unloaded with a module that uses it", status_stream_child, no_setup, Unload::UserModule, 8}});
}

// In the syslog mode a line finds the syslog function, or loads the missing
// library first; the send task logs every failed send.
void syslog_with_library() {
  setenv("ZIB_LOG", "LOGFERRY", 1);
  unsetenv("LOGFERRY_RECORD");  // the stand-in then records nothing
  if (!qztest::preload_fake_logferry()) _exit(kNoLoad);
}

void syslog_without_library() { setenv("ZIB_LOG", "LOGFERRY", 1); }

TEST_F(UnloadConverting, WhileTheSendTaskLogsToSyslog) {
  run({{"with the syslog library", failing_sends_child, syslog_with_library, Unload::UserModule, 8},
       {"without the syslog library", failing_sends_child, syslog_without_library, Unload::UserModule, 8}});
}

}  // namespace
