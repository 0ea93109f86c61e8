#include "pl_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "test_paths.h"

namespace {

std::vector<std::string> find_all(const std::string& folder, const char* pattern) {
  std::vector<std::string> names;
  const char* name = nullptr;
  pl_dir_search* s = pl_dir_find_first(folder.c_str(), pattern, &name);
  if (!s) return names;
  do names.emplace_back(name);
  while (pl_dir_find_next(s, &name));
  pl_dir_find_close(s);
  return names;
}

TEST(DirSearch, CaseInsensitiveMatchesInNameOrder) {
  qztest::TempDir tmp;
  for (const char* f : {"ulk_b.so", "ULK_x.so", "ulk.so", "Ulk_A.SO", "xulk.so", "ulk.so.bak", "readme.txt", "ulk"})
    qztest::write_file(tmp.file(f), "");
  EXPECT_EQ(find_all(tmp.path(), "ulk*.so"), (std::vector<std::string>{"ulk.so", "Ulk_A.SO", "ulk_b.so", "ULK_x.so"}));
  EXPECT_TRUE(find_all(tmp.path(), "none*.so").empty());
  EXPECT_TRUE(find_all(tmp.file("missing"), "ulk*.so").empty());
}

}  // namespace
