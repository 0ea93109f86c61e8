#include "pl_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "pl_fault.h"
#include "test_paths.h"

namespace {

// A rename never replaces an existing file, whichever way it gets there: a
// rename that refuses an existing target, or a hard link and an unlink where
// the file system or kernel has no such rename; a file system without hard
// links still renames.
TEST(FileRename, NeverReplacesAndNeedsNoHardLinks) {
  const struct {
    const char* name;
    bool target_exists;
    int rename_fault;  // 0: none
    int link_fault;
    int result;
  } rows[] = {
      {"plain", false, 0, 0, 0},
      {"target exists", true, 0, 0, EEXIST},
      {"no hard links", false, 0, EPERM, 0},
      {"rename without replacing unsupported by the file system", false, EINVAL, 0, 0},
      {"... by the kernel", false, ENOSYS, 0, 0},
      {"unsupported and the target exists", true, EINVAL, 0, EEXIST},
      {"neither way works", false, EINVAL, EPERM, EPERM},
      {"other rename failure, no fallback", false, EACCES, 0, EACCES},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    qztest::TempDir dir;
    const std::string from = dir.file("log.txt"), to = dir.file("log.txt-moved.log");
    qztest::write_file(from, "full\n");
    if (row.target_exists) qztest::write_file(to, "earlier\n");
    if (row.rename_fault != 0) pl_fault_inject(PL_CALL_RENAME, 1, row.rename_fault);
    if (row.link_fault != 0) pl_fault_inject(PL_CALL_LINK, 1, row.link_fault);
    EXPECT_EQ(pl_file_rename(from.c_str(), to.c_str()), row.result);
    pl_fault_clear();
    if (row.result == 0) {
      EXPECT_FALSE(qztest::file_exists(from));
      EXPECT_EQ(qztest::read_file(to), "full\n");
    } else {
      EXPECT_EQ(qztest::read_file(from), "full\n");
      EXPECT_EQ(qztest::read_file(to), row.target_exists ? "earlier\n" : "");
      EXPECT_EQ(qztest::file_exists(to), row.target_exists);
    }
  }
}

}  // namespace
