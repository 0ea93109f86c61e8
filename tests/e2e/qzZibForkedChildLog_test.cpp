// The parent's threads log without pause while the process forks, again and
// again; each child makes one call that logs in the parent (a close of an
// inherited channel, a version query or a send with its handle, an engine
// name query) and leaves. Whatever a parent thread held as the process
// forked (the log lock, the syslog lock, the C library's time-zone lock), a
// child's line would wait for it: a child logs nothing, in either log mode,
// and each ends within a second.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cmd_channel_fixture.h"
#include "log_fixture.h"
#include "log_lines.h"
#include "plugin_folder.h"
#include "qzZibClientApi.h"
#include "qz_fake_peer.h"
#include "test_paths.h"

namespace {

void* const kFailed = reinterpret_cast<void*>(-1);
// Each line of the parent's loggers names this handle, which is no channel.
void* const kLoggersHandle = reinterpret_cast<void*>(1);
constexpr int kRounds = 25;

// The exit code of the process that plays the parent: the set-up failed, or
// the sum of what went wrong (0: nothing): 1 a child had not ended after a
// second, 2 a child logged, 4 the parent's loggers logged nothing.
enum : int { kNoLibrary = 64, kNotOpened = 65 };

enum class Call { CloseInherited, QelmVersion, SendCommand, EngineName };

struct Row {
  const char* name;
  const char* mode;
  Call call;
  const qztest::TempDir* dir;
};

template <typename F>
F sym(const std::string& file, const char* name) {
  void* lib = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  void* p = lib ? dlsym(lib, name) : nullptr;
  if (!p) _exit(kNoLibrary);
  return reinterpret_cast<F>(p);
}

std::string log_of(const Row& row) {
  return std::string(row.mode) == "LOCAL" ? row.dir->file("ziblog/varek_qelm_log.txt") : row.dir->file("record");
}

void child_call(const Row& row, const qztest::ClientLib& lib, const std::string& file, void* channel) {
  switch (row.call) {
    case Call::CloseInherited:
      lib.close(channel);
      break;
    case Call::QelmVersion: {
      const char* version = nullptr;
      sym<decltype(&qzZIBgetQelmVersion)>(file, "qzZIBgetQelmVersion")(channel, &version);
      break;
    }
    case Call::SendCommand: {
      const std::string command = qztest::qelm(0x0101, 0x1000, 0, "child");
      lib.send(channel, lib.message(command), static_cast<uint32_t>(command.size()));
      break;
    }
    case Call::EngineName: {
      char name[QZ_ZIB_ENGINE_NAME_SIZE];
      sym<decltype(&qzZIBgetEngineName)>(file, "qzZIBgetEngineName")(name);
      break;
    }
  }
}

void parent(void* arg) {
  const Row& row = *static_cast<const Row*>(arg);
  setenv("ZIB_LOG", row.mode, 1);
  setenv("ZIB_LOGPATH", row.dir->path().c_str(), 1);
  setenv("LOGFERRY_RECORD", row.dir->file("record").c_str(), 1);
  void* preloaded = qztest::preload_fake_logferry();
  if (!preloaded) _exit(kNoLibrary);
  qztest::PluginFolder folder;
  folder.add_real("ulk.so");
  qztest::FakePeer peer;
  qztest::PeerScript script;
  qztest::answer_handshake(script);
  peer.script(script);
  qztest::ClientLib lib(folder.path());
  const std::string file = folder.file("libqzZibClientApi.so");
  qzZibOpenParam param = qztest::plain_param(peer);
  void* channel = lib.open_ml(&param);
  if (channel == kFailed) _exit(kNotOpened);

  const size_t logged_before = qztest::read_file(log_of(row)).size();
  std::atomic<bool> stop{false};
  std::vector<std::thread> loggers;
  for (int i = 0; i < 2; ++i)
    loggers.emplace_back([&] {
      while (!stop) lib.close(kLoggersHandle);
    });
  int hung = 0;
  for (int round = 0; round < kRounds; ++round) {
    const pid_t pid = fork();
    if (pid < 0) break;
    if (pid == 0) {
      child_call(row, lib, file, channel);
      _exit(0);
    }
    int status = 0;
    if (!qztest::end_child(pid, 1000, &status)) ++hung;
  }
  stop = true;
  for (std::thread& t : loggers) t.join();

  // Every line since the loggers began is one of theirs.
  int own = 0, foreign = 0;
  for (const std::string& line : qztest::log_lines(qztest::read_file(log_of(row)).substr(logged_before))) {
    const std::string end = "socket = 0x1";
    if (line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0)
      ++own;
    else if (foreign++ == 0)
      fprintf(stderr, "a line not from the parent's loggers: %s\n", line.c_str());
  }
  fprintf(stderr, "%d of %d children hung; lines: %d of the loggers, %d of children\n", hung, kRounds, own, foreign);
  _exit((hung > 0 ? 1 : 0) | (foreign > 0 ? 2 : 0) | (own == 0 ? 4 : 0));
}

TEST(ForkedChildLog, ChildLogsNothingAndEndsWhileParentThreadsLog) {
  const Row rows[] = {
      {"file: close of an inherited channel", "LOCAL", Call::CloseInherited, nullptr},
      {"file: version of an inherited channel", "LOCAL", Call::QelmVersion, nullptr},
      {"file: send on an inherited channel", "LOCAL", Call::SendCommand, nullptr},
      {"file: engine name", "LOCAL", Call::EngineName, nullptr},
      {"syslog: close of an inherited channel", "LOGFERRY", Call::CloseInherited, nullptr},
      {"syslog: version of an inherited channel", "LOGFERRY", Call::QelmVersion, nullptr},
      {"syslog: send on an inherited channel", "LOGFERRY", Call::SendCommand, nullptr},
      {"syslog: engine name", "LOGFERRY", Call::EngineName, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    qztest::TempDir dir;
    Row row = r;
    row.dir = &dir;
    const int status = qztest::run_in_child(parent, &row, 60);
    if (WIFSIGNALED(status)) {
      ADD_FAILURE() << "the parent ended by signal " << WTERMSIG(status);
      continue;
    }
    const int code = WEXITSTATUS(status);
    EXPECT_TRUE(code != kNoLibrary && code != kNotOpened) << "the set-up failed: " << code;
    EXPECT_FALSE(code < kNoLibrary && (code & 1)) << "a child had not ended after 1 s";
    EXPECT_FALSE(code < kNoLibrary && (code & 2)) << "a child logged";
    EXPECT_FALSE(code < kNoLibrary && (code & 4)) << "the parent's loggers logged nothing";
  }
}

}  // namespace
