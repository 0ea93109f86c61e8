#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "cmd_channel_fixture.h"
#include "log_fixture.h"
#include "plugin_folder.h"
#include "qz_fake_peer.h"
#include "test_paths.h"

namespace {

struct unload_arg {
  std::string record;
};

// In syslog mode: loads the library beside the real plug-in, opens a command
// channel to a peer that answers the handshake and then stays silent, and
// unloads the library with the channel still open.
void open_then_unload(void* p) {
  auto* a = static_cast<unload_arg*>(p);
  setenv("ZIB_LOG", "LOGFERRY", 1);
  setenv("LOGFERRY_RECORD", a->record.c_str(), 1);
  void* preloaded = qztest::preload_fake_logferry();
  if (!preloaded) _exit(2);
  qztest::PluginFolder folder;
  folder.add_real("ulk.so");
  qztest::FakePeer peer;
  qztest::PeerScript script;
  qztest::answer_handshake(script);
  peer.script(script);
  qztest::ClientLib lib(folder.path());
  dlclose(preloaded);  // the library's own reference keeps the fake loaded
  qzZibOpenParam param = qztest::plain_param(peer);
  void* ch = lib.open_ml(&param);
  if (ch == reinterpret_cast<void*>(-1) || ch == nullptr) _exit(3);
  if (!lib.unload()) _exit(4);
  _exit(0);
}

// Shut-down closes the command channels while the syslog library still
// takes their lines, and only then lets the syslog library go.
TEST(UnloadOrder, CommandChannelsCloseBeforeTheSyslogLibraryGoes) {
  qztest::TempDir tmp;
  unload_arg a{tmp.file("syslog.txt")};
  int status = qztest::run_in_child(open_then_unload, &a);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_EQ(WEXITSTATUS(status), 0);

  auto lines = qztest::lines_of(qztest::read_file(a.record));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front().rfind("2320 0 *** logging start ", 0), 0u) << lines.front();
  EXPECT_EQ(lines.back(), "unloaded\n");
  size_t close_at = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("QELM close reqest (qzZIBcloseSync)") != std::string::npos) close_at = i;
  }
  ASSERT_NE(close_at, 0u) << "the close line reached the syslog library";
  EXPECT_EQ(lines[close_at].rfind("2320 6 ", 0), 0u) << lines[close_at];
  EXPECT_LT(close_at, lines.size() - 1);
}

}  // namespace
