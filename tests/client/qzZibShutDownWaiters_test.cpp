// The library's shut-down while an application thread is in a status
// receive, a reply receive or a sync send, or calls them in a loop: the
// shut-down wakes it, it gets 1 (nothing) and touches nothing of the
// library again, and the heap goes only once it has left. The shut-down runs
// either at the process's exit (whose other exit work goes on 5 ms after the
// library's) or as a plain call, after which the process lives on 1.5 s.
// The sanitizer build sees a thread that reads what the shut-down freed.
// Each round is a child of its own; several run at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "child_leak_check.h"
#include "cmd_channel_fixture.h"
#include "plugin_folder.h"
#include "qzZibClientApi.h"
#include "qzZibLibMain.h"
#include "qz_fake_peer.h"
#include "qz_status_peer.h"
#include "test_paths.h"

namespace {

using Clock = std::chrono::steady_clock;

// Exit codes of a child.
constexpr int kNotOpened = 3, kNotWoken = 4, kNotRefused = 5;
constexpr int kLivesOnMs = 1500;
// The shut-down waits up to 1 s for the thread to leave; it is woken at
// once, so it has left well before.
constexpr int kLeftWithinMs = 500;

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

enum class Waits { StatusStream, StatusSilent, ReplyReceive, SyncSend };
enum class Ending { Exit, LivesOn };

// What the application thread last got, and whether it has left the loop.
std::atomic<uint32_t> last_rc{0};
std::atomic<bool> thread_done{false};

void* open_status(qztest::FakePeer& peer, bool stream) {
  qztest::PeerScript s;
  qztest::status_start(s);
  if (stream) {
    std::string bytes;
    for (uint32_t seq = 1; seq <= 20000; ++seq)
      bytes += qztest::chunk(qztest::status_body(qztest::qelm(0x0100, 0x1000, 0, "status"), seq));
    s.send(bytes);
  }
  peer.script(s);
  qzZibOpenParamEx rec = qztest::ex_param(peer);
  rec.recv_timeout = 0xFFFFFFFFu;
  void* ch = qzZIBopenStsChannelEx(&rec);
  if (ch == reinterpret_cast<void*>(-1)) _exit(kNotOpened);
  return ch;
}

// A command channel whose peer takes the commands and never answers.
void* open_command(qztest::FakePeer& peer) {
  qztest::PeerScript s;
  qztest::answer_handshake(s);
  peer.script(s);
  qzZibOpenParamEx rec = qztest::ex_param(peer);
  void* ch = qzZIBopenCmdChannelEx(&rec);
  if (ch == reinterpret_cast<void*>(-1)) _exit(kNotOpened);
  return ch;
}

const std::string command = qztest::qelm(0x0101, 0x1000, 0, "command");
const uint32_t command_length = static_cast<uint32_t>(command.size());

void* command_message() {
  void* msg = qzZIBallocQelmMsg(command_length);
  memcpy(msg, command.data(), command_length);
  return msg;
}

// The application thread: calls the export until it gives 1, taking one
// status message a millisecond from a stream that comes faster, so the
// status queue is long as the shut-down begins.
void application_thread(Waits waits, void* ch) {
  uint32_t rc = 0;
  void* got = nullptr;
  uint32_t length = 0;
  do {
    switch (waits) {
      case Waits::StatusStream:
        sleep_ms(1);
        [[fallthrough]];
      case Waits::StatusSilent:
        rc = qzZIBrecvQelmSts(ch, &got, &length);
        break;
      case Waits::ReplyReceive:
        rc = qzZIBrecvQelmRsp(ch, &got, 0, &length);
        break;
      case Waits::SyncSend:
        rc = qzZIBsyncSendQelmMsg(ch, command_message(), command_length, &got, 0, &length);
        break;
    }
    if (got != nullptr) qzZIBdeallocQelmMsg(got);
    got = nullptr;
  } while (rc == 0 || rc == 0xFFFD);
  last_rc = rc;
  thread_done = true;
}

void linger() { sleep_ms(5); }

struct Round {
  Waits waits;
  Ending ending;
  int number;
};

[[noreturn]] void child(const Round& r) {
  // At the exit the library's threads still hold memory.
  qztest::skip_leak_check_in_this_child();
  setenv("ZIB_STSWAIT", "0", 1);
  // The folder the library takes for its own holds the plug-in it loads.
  qztest::PluginFolder folder;
  folder.add_fake("fake_a", "ulk_a.so");
  qzZibStartUp(folder.add_client_lib());
  qztest::FakePeer peer;
  const bool status = r.waits == Waits::StatusStream || r.waits == Waits::StatusSilent;
  void* ch = status ? open_status(peer, r.waits == Waits::StatusStream) : open_command(peer);
  if (r.waits == Waits::ReplyReceive && qzZIBsendQelmCmd(ch, command_message(), command_length) != 0) _exit(kNotOpened);
  std::thread(application_thread, r.waits, ch).detach();
  sleep_ms(20 + (r.number * 7) % 81);
  if (r.ending == Ending::Exit) {
    // Handlers run in reverse order: the library's shut-down first.
    atexit(linger);
    atexit(qzZibShutDown);
    exit(0);
  }
  const auto t0 = Clock::now();
  qzZibShutDown();
  while (!thread_done && Clock::now() - t0 < std::chrono::milliseconds(kLeftWithinMs)) sleep_ms(1);
  const bool woken = thread_done;
  std::this_thread::sleep_until(t0 + std::chrono::milliseconds(kLivesOnMs));
  if (!woken) _exit(kNotWoken);
  _exit(last_rc == 1 ? 0 : kNotRefused);
}

struct Row {
  const char* name;
  Waits waits;
  Ending ending;
  int rounds;
};

// What became of each child that did not end by itself with 0, by row and
// round; "" when every child did. The rounds of all rows run 8 at a time.
std::string run_rounds(const std::vector<Row>& rows) {
  constexpr size_t kAtOnce = 8;
  std::vector<std::pair<const Row*, int>> rounds;
  for (const Row& r : rows)
    for (int n = 0; n < r.rounds; ++n) rounds.emplace_back(&r, n);
  std::string failures;
  for (size_t first = 0; first < rounds.size(); first += kAtOnce) {
    std::vector<pid_t> pids;
    for (size_t i = first; i < rounds.size() && i < first + kAtOnce; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        alarm(10);
        child(Round{rounds[i].first->waits, rounds[i].first->ending, rounds[i].second});
      }
      pids.push_back(pid);
    }
    for (size_t i = 0; i < pids.size(); ++i) {
      const auto& round = rounds[first + i];
      const std::string name = std::string(" ") + round.first->name + ", round " + std::to_string(round.second) + ": ";
      int status = 0;
      if (pids[i] < 0) {
        failures += name + "no child;";
        continue;
      }
      if (!qztest::end_child(pids[i], 8000, &status)) {
        failures += name + "hung;";
      } else if (WIFSIGNALED(status)) {
        failures += name + "signal " + std::to_string(WTERMSIG(status)) + ";";
      } else if (WEXITSTATUS(status) != 0) {
        failures += name + "exit " + std::to_string(WEXITSTATUS(status)) + ";";
      }
    }
  }
  return failures;
}

TEST(ShutDownWithWaitingThreads, WakesThemAndFreesNothingUnderThem) {
  // The rows that live on share one batch of children.
  EXPECT_EQ(run_rounds({
                {"status receives from a long queue, lives on", Waits::StatusStream, Ending::LivesOn, 2},
                {"a status receive that waits, lives on", Waits::StatusSilent, Ending::LivesOn, 2},
                {"a reply receive that waits, lives on", Waits::ReplyReceive, Ending::LivesOn, 2},
                {"a sync send that waits, lives on", Waits::SyncSend, Ending::LivesOn, 2},
                {"status receives from a long queue, exit", Waits::StatusStream, Ending::Exit, 16},
                {"a status receive that waits, exit", Waits::StatusSilent, Ending::Exit, 4},
                {"a reply receive that waits, exit", Waits::ReplyReceive, Ending::Exit, 4},
                {"a sync send that waits, exit", Waits::SyncSend, Ending::Exit, 4},
            }),
            "");
}

}  // namespace
