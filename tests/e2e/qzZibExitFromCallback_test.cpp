// An application callback that leaves the process (exit) on one of the
// library's own threads: a status callback on the receive task, a reply
// callback on its reply thread, a trace callback on a send task or on the
// receive task; and a trace callback of the handshake on the thread that
// opens. exit runs the library's shut-down on that thread, which waits for
// the other tasks but cannot wait for itself. Each row is a child that
// loads its own copy of the library; its main thread waits 5 s and then
// ends with a code of its own, so a child that ends with the callback's code
// within the bound left by the callback's exit.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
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

// Exit codes of a child.
constexpr int kLeftByCallback = 42, kNoLoad = 2, kNotOpened = 3, kCallbackNeverLeft = 4;
constexpr int kChildWaitsMs = 5000;
constexpr int kBoundMs = 8000;

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void* lib;
void* (*release_message)(void*);
std::atomic<int> calls{0};

template <typename F>
F sym(const char* name) {
  void* p = dlsym(lib, name);
  if (!p) _exit(kNoLoad);
  return reinterpret_cast<F>(p);
}

// Leaves the process on the n-th call on one of the library's threads (the
// handshake's traces run on the child's main thread, which opens).
void count_and_leave(int n) {
  if (static_cast<pid_t>(syscall(SYS_gettid)) == getpid()) return;
  if (++calls == n) exit(kLeftByCallback);
}

void status_callback(void* message) {
  release_message(message);
  count_and_leave(5);
}

void reply_callback(void* reply) {
  if (reply) release_message(reply);
  count_and_leave(3);
}

void trace_sent(void*, uint32_t direction, const uint8_t*, uint32_t) {
  if (direction == QZ_ZIB_TRACE_SENT) count_and_leave(1);
}

// The handshake's first request, on the thread that opens.
void trace_opening(void*, uint32_t direction, const uint8_t*, uint32_t) {
  if (direction == QZ_ZIB_TRACE_SENT && static_cast<pid_t>(syscall(SYS_gettid)) == getpid()) exit(kLeftByCallback);
}

// On the receive task the status channel's trace sees a whole response that
// comes within the stream.
void trace_received(void*, uint32_t direction, const uint8_t*, uint32_t) {
  if (direction == QZ_ZIB_TRACE_RECEIVED) count_and_leave(1);
}

std::string status_stream(uint32_t messages) {
  std::string stream;
  for (uint32_t seq = 1; seq <= messages; ++seq)
    stream += qztest::chunk(qztest::status_body(qztest::qelm(0x0100, 0x1000, 0, "status"), seq));
  return stream;
}

void open_status(qztest::FakePeer& peer, qzZibCallback callback, uint32_t mode, qzZibTraceCallback trace) {
  qztest::PeerScript s;
  qztest::status_start(s).send(status_stream(10)).send(
      qztest::http_ok(qztest::status_body(qztest::qelm(0x0100, 0x1000, 0, "status"), 11)));
  peer.script(s);
  qzZibOpenParamEx rec = qztest::ex_param(peer, trace ? sizeof(qzZibOpenParamEx) : 44);
  rec.callback = callback;
  rec.callback_mode = mode;
  rec.recv_timeout = 0xFFFFFFFFu;
  rec.trace_callback = trace;
  if (sym<decltype(&qzZIBopenStsChannelEx)>("qzZIBopenStsChannelEx")(&rec) == reinterpret_cast<void*>(-1))
    _exit(kNotOpened);
}

void send_command(void* ch) {
  const std::string command = qztest::qelm(0x0101, 0x1000, 0, "command");
  void* msg = sym<void* (*)(uint32_t)>("qzZIBallocQelmMsg")(static_cast<uint32_t>(command.size()));
  memcpy(msg, command.data(), command.size());
  if (sym<decltype(&qzZIBsendQelmCmd)>("qzZIBsendQelmCmd")(ch, msg, static_cast<uint32_t>(command.size())) != 0)
    _exit(kNotOpened);
}

// A command channel whose peer answers each of four commands.
void* open_command(qztest::FakePeer& peer, qzZibCallback callback, qzZibTraceCallback trace) {
  qztest::PeerScript s;
  qztest::answer_handshake(s);
  for (int i = 0; i < 4; ++i) s.await_request().send(qztest::command_reply(qztest::qelm(0x0101, 0x1000, 0, "reply")));
  peer.script(s);
  qzZibOpenParamEx rec = qztest::ex_param(peer, trace ? sizeof(qzZibOpenParamEx) : 44);
  rec.callback = callback;
  rec.callback_mode = callback ? 1 : 0;
  rec.trace_callback = trace;
  void* ch = sym<decltype(&qzZIBopenCmdChannelEx)>("qzZIBopenCmdChannelEx")(&rec);
  if (ch == reinterpret_cast<void*>(-1)) _exit(kNotOpened);
  return ch;
}

enum class Where { StatusCallback, ReplyCallback, SendTaskTrace, ReceiveTaskTrace, OpeningTrace };

struct Row {
  const char* name;
  Where where;
  const char* path;
};

void child(void* arg) {
  const Row* row = static_cast<const Row*>(arg);
  // Threads of the library still hold memory as the callback leaves.
  qztest::skip_leak_check_in_this_child();
  lib = dlopen(row->path, RTLD_NOW | RTLD_LOCAL);
  if (!lib) _exit(kNoLoad);
  release_message = sym<void* (*)(void*)>("qzZIBdeallocQelmMsg");
  qztest::FakePeer peer;
  switch (row->where) {
    case Where::StatusCallback:
      open_status(peer, reinterpret_cast<qzZibCallback>(&status_callback), 1, nullptr);
      break;
    case Where::ReceiveTaskTrace:
      open_status(peer, nullptr, 0, &trace_received);
      break;
    case Where::ReplyCallback: {
      void* ch = open_command(peer, reinterpret_cast<qzZibCallback>(&reply_callback), nullptr);
      for (int i = 0; i < 4; ++i) send_command(ch);
      break;
    }
    case Where::SendTaskTrace:
      send_command(open_command(peer, nullptr, &trace_sent));
      break;
    case Where::OpeningTrace:
      open_command(peer, nullptr, &trace_opening);
      break;
  }
  sleep_ms(kChildWaitsMs);
  _exit(kCallbackNeverLeft);
}

TEST(ExitFromCallback, EndsTheProcess) {
  qztest::PluginFolder folder;  // a copy of its own, not loaded in this process
  folder.add_real("ulk.so");
  qztest::copy_file(qztest::client_lib(), folder.file("libqzZibClientApi.so"));
  const std::string path = folder.file("libqzZibClientApi.so");
  const Row rows[] = {
      {"a status callback on its fifth message", Where::StatusCallback, nullptr},
      {"a reply callback on its third reply", Where::ReplyCallback, nullptr},
      {"a trace callback on the send task", Where::SendTaskTrace, nullptr},
      {"a status channel's trace callback on the receive task", Where::ReceiveTaskTrace, nullptr},
      {"a trace callback of the handshake on the opening thread", Where::OpeningTrace, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Row row = r;
    row.path = path.c_str();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(20);
      child(&row);
    }
    int status = 0;
    if (!qztest::end_child(pid, kBoundMs, &status)) {
      ADD_FAILURE() << "the child had not ended after " << kBoundMs << " ms";
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kLeftByCallback)
        << (WIFSIGNALED(status) ? "ended by signal " : "exit code ")
        << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
  }
}

}  // namespace
