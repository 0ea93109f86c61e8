// The plug-in log: written only where the folder exists, one time prefix
// per call, the text as it stands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>

#include "test_paths.h"
#include "ulk_log.h"
#include "ulk_log_capture.h"

namespace {

TEST(PluginLog, NoFolderNoFileNoFailure) {
  qztest::TempDir base;
  log_set_base_dir_for_test((base.path() + "/").c_str());
  EXPECT_EQ(log_printf("lost %d\n", 7), 7);
  log_write("lost too\n");
  log_set_base_dir_for_test(nullptr);
  EXPECT_FALSE(qztest::file_exists(base.file("ziblog")));
  EXPECT_FALSE(qztest::file_exists(base.file("ziblog/zib_log.txt")));
}

TEST(PluginLog, OnePrefixPerCallAndTextAsItStands) {
  LogCapture log;
  log_printf("%s", "value %d and %s\n");
  log_write("50% done\n");
  log_printf("two\nlines\n");
  log_printf("no end");
  log_printf("after\n");
  const std::string p = R"(\[\d\d:\d\d:\d\d\.\d{4}\]:)";
  std::regex want(p + "value %d and %s\n" + p + "50% done\n" + p + "two\nlines\n" + p + "no end" + p + "after\n");
  EXPECT_TRUE(std::regex_match(log.raw(), want)) << log.raw();
}

TEST(PluginLog, LongTextIsCutTo8191) {
  LogCapture log;
  std::string text(9000, 'x');
  EXPECT_EQ(log_printf("%s", text.c_str()), 8191);
  std::vector<std::string> got = log.lines();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::string(8191, 'x'));
}

TEST(PluginLog, ExeDirIsTheHostProgramsFolder) {
  char exe[1024] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  std::string want(exe);
  want = want.substr(0, want.rfind('/') + 1);
  ASSERT_LT(want.size(), 254u);

  char dir[1024];
  get_exe_dir(dir, sizeof dir);
  EXPECT_EQ(std::string(dir), want);

  char small[6];
  memset(small, 'z', sizeof small);
  get_exe_dir(small, sizeof small);
  EXPECT_EQ(std::string(small), want.substr(0, 5));
}

}  // namespace
