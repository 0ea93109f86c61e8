#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qzEngineIdFile.h"
#include "scoped_env.h"
#include "test_paths.h"

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {

class EngineIdFile : public ::testing::Test {
 protected:
  std::string path() const { return tmp_.file("qelm_engine_info.txt"); }
  qztest::TempDir tmp_;
  qztest::ScopedEnv tmpdir_{"TMPDIR", tmp_.path()};
};

TEST_F(EngineIdFile, LoadReadsTheFirstEngineIdLine) {
  struct row {
    const char* name;
    const char* content;  // nullptr: no file
    uint32_t id;
    const char* echoed;   // standard error, "%s" standing for the path
  };
  const row rows[] = {
      {"missing", nullptr, 0, "file open fail:%s\n"},
      {"plain", "engine id=703\n", 703, "engine id=703\n"},
      {"blanks around =", "engine id = 701\n", 703, "engine id = 701\n"},
      {"not a number", "engine id=abc\n", 0, "engine id=abc\n"},
      {"CR LF line end", "engine id=705\r\n", 705, "engine id=705\r\n"},
      {"digits then text", "engine id= 42x\n", 42, "engine id= 42x\n"},
      {"key case", "Engine id=701\n", 703, "Engine id=701\n"},
      {"no line end", "engine id=702", 702, "engine id=702\n"},
      {"empty", "", 703, ""},
      {"several lines", "model=x\nnoise\na=b=c\nengine id=706\nengine id=701\n", 706,
       "model=x\nengine id=706\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    unlink(path().c_str());
    if (r.content) qztest::write_file(path(), r.content);
    CaptureStderr();
    EXPECT_EQ(qzLoadEngineId(), r.id);
    std::string expected = r.echoed;
    size_t at = expected.find("%s");
    if (at != std::string::npos) expected.replace(at, 2, path());
    EXPECT_EQ(GetCapturedStderr(), expected);
  }
}

TEST_F(EngineIdFile, SaveReplacesTheFileAndLoadReadsItBack) {
  qztest::write_file(path(), "engine id=703\nan older and longer second line\n");
  EXPECT_TRUE(qzSaveEngineId(701));
  EXPECT_EQ(qztest::read_file(path()), "engine id=701\n");
  CaptureStderr();
  EXPECT_EQ(qzLoadEngineId(), 701u);
  GetCapturedStderr();
}

TEST_F(EngineIdFile, SaveThatCannotOpenReportsAndChangesNothing) {
  ASSERT_EQ(mkdir(path().c_str(), 0755), 0);
  CaptureStderr();
  EXPECT_FALSE(qzSaveEngineId(701));
  EXPECT_EQ(GetCapturedStderr(), "open fail" + path() + "\n");
}

// In a shared temporary folder another user could plant a link or a FIFO
// under the file's name: neither the write nor the read follows the one, and
// neither blocks on the other.
TEST_F(EngineIdFile, PlantedLinkOrFifoIsRefused) {
  std::string target = tmp_.file("victim");
  qztest::write_file(target, "engine id=705\n");
  ASSERT_EQ(symlink(target.c_str(), path().c_str()), 0);
  CaptureStderr();
  EXPECT_FALSE(qzSaveEngineId(701));
  EXPECT_EQ(qzLoadEngineId(), 0u);
  EXPECT_EQ(GetCapturedStderr(), "open fail" + path() + "\nfile open fail:" + path() + "\n");
  EXPECT_EQ(qztest::read_file(target), "engine id=705\n");

  unlink(path().c_str());
  ASSERT_EQ(mkfifo(path().c_str(), 0644), 0);
  CaptureStderr();
  EXPECT_FALSE(qzSaveEngineId(701));
  EXPECT_EQ(qzLoadEngineId(), 0u);
  EXPECT_EQ(GetCapturedStderr(), "open fail" + path() + "\nfile open fail:" + path() + "\n");
}

TEST_F(EngineIdFile, PathThatDoesNotFitIsNotOpened) {
  std::string deep = tmp_.path() + "/" + std::string(240, 'd');
  ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  setenv("TMPDIR", deep.c_str(), 1);
  CaptureStderr();
  EXPECT_FALSE(qzSaveEngineId(701));
  EXPECT_EQ(qzLoadEngineId(), 0u);
  GetCapturedStderr();
  EXPECT_FALSE(qztest::file_exists(deep + "/qelm_engine_info.txt"));
}

TEST(SplitString, EveryDelimiterStartsANewPiece) {
  struct row {
    const char* text;
    std::vector<std::string> pieces;
  };
  const row rows[] = {
      {"", {""}},
      {"engine id", {"engine id"}},
      {"engine id=701", {"engine id", "701"}},
      {"engine id=", {"engine id", ""}},
      {"=701", {"", "701"}},
      {"a=b=c", {"a", "b", "c"}},
      {"==", {"", "", ""}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(qzSplitString(r.text, '='), r.pieces);
  }
}

}  // namespace
