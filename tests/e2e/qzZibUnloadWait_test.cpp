// An unload while the library's threads are inside application code or a
// read: a status callback, a reply callback of a command channel, and a
// stalled read of a status stream. Each child loads a copy of the library,
// unloads it at that moment and then lives on past the moment the callback
// returns or the peer lets go, so a thread that came back into released
// code would end the child with a signal.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "cmd_channel_fixture.h"
#include "log_fixture.h"
#include "plugin_folder.h"
#include "qzZibClientApi.h"
#include "qz_fake_peer.h"
#include "qz_status_peer.h"
#include "test_paths.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
F sym(void* lib, const char* name) {
  void* p = dlsym(lib, name);
  if (!p) _exit(20);
  return reinterpret_cast<F>(p);
}

bool wait_until(const std::atomic<bool>& flag, int ms) {
  for (int i = 0; i < ms && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return flag;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The callbacks live in the test program, so they stay mapped; what they
// return into is the library's code.
std::atomic<bool> entered{false};
std::atomic<bool> returned{false};
void* (*release_message)(void*);
int callback_ms;

void slow_callback(void* message) {
  release_message(message);
  entered = true;
  sleep_ms(callback_ms);
  returned = true;
}

qzZibOpenParamEx status_record(const qztest::FakePeer& peer, uint32_t mode, qzZibCallback callback) {
  qzZibOpenParamEx p{};
  p.size = 44;
  p.host = "127.0.0.1";
  p.port = peer.port();
  p.callback = callback;
  p.callback_mode = mode;
  p.recv_timeout = 0xFFFFFFFFu;
  p.info.size = sizeof p.info;
  return p;
}

// Exit codes of the children: 0 when the unload waited for what ran and the
// child lived on after it; a signal when a thread came back into released
// code.
constexpr int kNotOpened = 3, kNotInCallback = 4, kUnloadDidNotWait = 5, kUnloadSlow = 6;

// Unloads while the callback runs, then lives on until it has returned.
int unload_during_callback(void* lib) {
  if (!wait_until(entered, 5000)) return kNotInCallback;
  dlclose(lib);
  const bool waited = returned;
  wait_until(returned, 5000);
  sleep_ms(300);
  return waited ? 0 : kUnloadDidNotWait;
}

// The child's own copy of the library; the child ends when it cannot load.
void* load_library(void* path) {
  void* lib = dlopen(static_cast<const char*>(path), RTLD_NOW | RTLD_LOCAL);
  if (!lib) _exit(2);
  return lib;
}

// Unloads, then lets the peer go and lives on a while: 0 when the unload
// took less than ms.
int unload_within(void* lib, qztest::FakePeer& peer, int ms) {
  const auto t0 = Clock::now();
  dlclose(lib);
  const bool fast = Clock::now() - t0 < std::chrono::milliseconds(ms);
  peer.release();
  sleep_ms(300);
  return fast ? 0 : kUnloadSlow;
}

// The library copy loaded in the child, its message release kept for the
// callback, which runs callback_ms.
void* load_for_callback(void* path, int ms) {
  void* lib = load_library(path);
  release_message = sym<void* (*)(void*)>(lib, "qzZIBdeallocQelmMsg");
  callback_ms = ms;
  return lib;
}

// Queues a copy of command on the channel; the child ends when it cannot.
void send_command(void* lib, void* ch, const std::string& command) {
  void* msg = sym<void* (*)(uint32_t)>(lib, "qzZIBallocQelmMsg")(static_cast<uint32_t>(command.size()));
  memcpy(msg, command.data(), command.size());
  if (sym<decltype(&qzZIBsendQelmCmd)>(lib, "qzZIBsendQelmCmd")(ch, msg, static_cast<uint32_t>(command.size())) != 0)
    _exit(kNotOpened);
}

void status_callback_child(void* path) {
  void* lib = load_for_callback(path, 3000);
  qztest::FakePeer peer;
  qztest::PeerScript s;
  qztest::status_start(s).send(qztest::chunk(qztest::status_body(qztest::qelm(0x0100, 0x1000, 0, "status"), 1)));
  peer.script(s);
  qzZibOpenParamEx rec = status_record(peer, 1, reinterpret_cast<qzZibCallback>(&slow_callback));
  if (sym<decltype(&qzZIBopenStsChannelEx)>(lib, "qzZIBopenStsChannelEx")(&rec) == reinterpret_cast<void*>(-1))
    _exit(kNotOpened);
  _exit(unload_during_callback(lib));
}

void reply_callback_child(void* path) {
  void* lib = load_for_callback(path, 300);
  qztest::FakePeer peer;
  qztest::PeerScript s;
  qztest::answer_handshake(s).await_request().send(qztest::command_reply(qztest::qelm(0x0101, 0x1000, 0, "reply")));
  peer.script(s);
  qzZibOpenParam param = qztest::plain_param(peer, reinterpret_cast<qzZibCallback>(&slow_callback));
  void* ch = sym<decltype(&qzZIBopenCmdChannelML)>(lib, "qzZIBopenCmdChannelML")(&param);
  if (ch == reinterpret_cast<void*>(-1)) _exit(kNotOpened);
  send_command(lib, ch, qztest::qelm(0x0101, 0x1000, 0, "command"));
  _exit(unload_during_callback(lib));
}

// A command channel with a trace callback to a peer that answers the
// handshake, takes one command and stays silent until released.
void* open_traced(void* lib, qztest::FakePeer& peer, qzZibTraceCallback trace) {
  qztest::PeerScript s;
  qztest::answer_handshake(s).await_request().await_release();
  peer.script(s);
  qzZibOpenParamEx rec = qztest::ex_param(peer, sizeof(qzZibOpenParamEx));
  rec.trace_callback = trace;
  void* ch = sym<decltype(&qzZIBopenCmdChannelEx)>(lib, "qzZIBopenCmdChannelEx")(&rec);
  if (ch == reinterpret_cast<void*>(-1)) _exit(kNotOpened);
  return ch;
}

// A trace callback that closes its own channel and runs on: the send task
// releases the channel only once the callback has returned, so the unload
// must wait for the task to end, not only for its slot to be free.
std::atomic<void*> traced_channel{nullptr};
uint32_t (*close_channel)(void*);

void closing_trace(void*, uint32_t direction, const uint8_t*, uint32_t) {
  if (direction != QZ_ZIB_TRACE_SENT) return;
  void* ch = traced_channel.exchange(nullptr);
  if (ch == nullptr) return;
  close_channel(ch);
  entered = true;
  sleep_ms(callback_ms);
  returned = true;
}

// Opens a traced channel, arms its trace with the channel, sends one command
// and unloads while the trace runs.
[[noreturn]] void unload_during_trace(void* lib, qzZibTraceCallback trace) {
  qztest::FakePeer peer;
  void* ch = open_traced(lib, peer, trace);
  traced_channel = ch;
  send_command(lib, ch, qztest::qelm(0x0101, 0x1000, 0xFFFF, "command"));
  const int code = unload_during_callback(lib);
  peer.release();
  _exit(code);
}

void trace_close_child(void* path) {
  void* lib = load_for_callback(path, 300);
  close_channel = sym<uint32_t (*)(void*)>(lib, "qzZIBcloseChannel");
  unload_during_trace(lib, &closing_trace);
}

// The peer sends the head of a chunk and stalls; the unload breaks the read
// at once, and the peer's letting go afterwards reaches nothing.
void stalled_read_child(void* path) {
  void* lib = load_library(path);
  qztest::FakePeer peer;
  qztest::PeerScript s;
  qztest::status_start(s).send("100\r\nabcde").await_release().close();
  peer.script(s);
  qzZibOpenParamEx rec = status_record(peer, 0, nullptr);
  if (sym<decltype(&qzZIBopenStsChannelEx)>(lib, "qzZIBopenStsChannelEx")(&rec) == reinterpret_cast<void*>(-1))
    _exit(kNotOpened);
  // Nothing outside shows the task inside the read; the chunk head is on
  // the wire once the start returned, so a short pause lets the task reach it.
  sleep_ms(200);
  const auto t0 = Clock::now();
  dlclose(lib);
  const std::chrono::duration<double, std::milli> took = Clock::now() - t0;
  printf("[ figure ] unload with a status read stalled inside a chunk: %.1f ms\n", took.count());
  fflush(stdout);
  peer.release();
  sleep_ms(300);
  _exit(took < std::chrono::milliseconds(1000) ? 0 : kUnloadSlow);
}

// A status message that arrives while the unload closes the command
// channels (held up here by a trace callback of 300 ms): its conversion
// would look the plug-in's entry up and wait for the loader's lock, and the
// unload would wait for the receive task for ever.
std::atomic<bool> trace_sleeps{false};
void sleeping_trace(void*, uint32_t direction, const uint8_t*, uint32_t) {
  if (direction != QZ_ZIB_TRACE_SENT || !trace_sleeps.exchange(false)) return;
  entered = true;
  sleep_ms(callback_ms);
}

void status_during_unload_child(void* path) {
  void* lib = load_for_callback(path, 300);
  qztest::FakePeer status_peer;
  qztest::PeerScript st;
  qztest::status_start(st).await_release().pause_ms(100).send(
      qztest::chunk(qztest::status_body(qztest::qelm(0x0100, 0x1000, 0, "status"), 1)));
  status_peer.script(st);
  qzZibOpenParamEx rec = status_record(status_peer, 0, nullptr);
  if (sym<decltype(&qzZIBopenStsChannelEx)>(lib, "qzZIBopenStsChannelEx")(&rec) == reinterpret_cast<void*>(-1))
    _exit(kNotOpened);
  qztest::FakePeer peer;
  void* ch = open_traced(lib, peer, &sleeping_trace);
  trace_sleeps = true;
  send_command(lib, ch, qztest::qelm(0x0101, 0x1000, 0xFFFF, "command"));
  if (!wait_until(entered, 5000)) _exit(kNotInCallback);
  status_peer.release();
  _exit(unload_within(lib, peer, 2000));
}

// In syslog mode each line looks the syslog function up, and without the
// library tries to load it first; both wait for the loader's lock, which the
// unload holds. The reads that the unload breaks log their failure.
void no_syslog() {}

void syslog_without_library() { setenv("ZIB_LOG", "LOGFERRY", 1); }

void syslog_with_library() {
  setenv("ZIB_LOG", "LOGFERRY", 1);
  unsetenv("LOGFERRY_RECORD");  // the stand-in then records nothing
  if (!qztest::preload_fake_logferry()) _exit(2);
}

// A command whose reply never comes: the unload's close breaks the send
// task's receive, which logs its failure.
void awaited_reply_child(void* path) {
  void* lib = load_library(path);
  qztest::FakePeer peer;
  qztest::PeerScript s;
  qztest::answer_handshake(s).await_request().await_release();
  peer.script(s);
  qzZibOpenParam param = qztest::plain_param(peer);
  void* ch = sym<decltype(&qzZIBopenCmdChannelML)>(lib, "qzZIBopenCmdChannelML")(&param);
  if (ch == reinterpret_cast<void*>(-1)) _exit(kNotOpened);
  send_command(lib, ch, qztest::qelm(0x0101, 0x1000, 0, "command"));
  if (!qztest::wait_requests(peer, 3)) _exit(kNotOpened);
  _exit(unload_within(lib, peer, 1000));
}

// A trace callback on the send task that runs longer than the bound of the
// unload's wait for an ordinary send task.
void long_trace(void*, uint32_t direction, const uint8_t*, uint32_t) {
  if (direction != QZ_ZIB_TRACE_SENT || traced_channel.exchange(nullptr) == nullptr) return;
  entered = true;
  sleep_ms(callback_ms);
  returned = true;
}

void long_trace_child(void* path) { unload_during_trace(load_for_callback(path, 2500), &long_trace); }

TEST(UnloadWait, ForWhatRunsThenLivesOn) {
  qztest::PluginFolder folder;  // a copy of its own, not loaded in this process
  folder.add_real("ulk.so");
  qztest::copy_file(qztest::client_lib(), folder.file("libqzZibClientApi.so"));
  std::string path = folder.file("libqzZibClientApi.so");
  struct Row {
    const char* name;
    void (*child)(void*);
    void (*log_setup)();  // run in the child before the library is loaded
    const char* path;
  };
  const Row rows[] = {
      {"a status callback that runs 3 s", status_callback_child, no_syslog, nullptr},
      {"a reply callback that runs 300 ms", reply_callback_child, no_syslog, nullptr},
      {"a read stalled inside a chunk", stalled_read_child, no_syslog, nullptr},
      {"a trace callback that closed its own channel and runs 300 ms", trace_close_child, no_syslog, nullptr},
      {"a status message that arrives while the unload closes a command channel", status_during_unload_child,
       no_syslog, nullptr},
      {"a read stalled inside a chunk, syslog mode without its library", stalled_read_child,
       syslog_without_library, nullptr},
      {"a reply awaited from a silent peer, syslog mode without its library", awaited_reply_child,
       syslog_without_library, nullptr},
      {"a read stalled inside a chunk, syslog mode with its library", stalled_read_child, syslog_with_library,
       nullptr},
      {"a reply awaited from a silent peer, syslog mode with its library", awaited_reply_child,
       syslog_with_library, nullptr},
      {"a trace callback on the send task that runs 2.5 s", long_trace_child, no_syslog, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Row row = r;
    row.path = path.c_str();
    const int status = qztest::run_in_child(
        [](void* arg) {
          const Row* in = static_cast<const Row*>(arg);
          in->log_setup();
          in->child(const_cast<char*>(in->path));
        },
        &row, 20);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "ended by signal " : "exit code ")
        << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
  }
}

}  // namespace
