// The ini reader gives what a profile-string reader gives for one key.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "pl_fault.h"
#include "pl_ini.h"
#include "test_paths.h"

namespace {

struct Case {
  const char* name;
  const char* text;  // nullptr: no file
  const char* value;
};

TEST(PlIni, ReadsOneKeyOfOneSection) {
  const Case cases[] = {
      {"plain", "[FACTORY]\nFACTORY_CONVERT_MODE=1\n", "1"},
      {"empty value", "[FACTORY]\nFACTORY_CONVERT_MODE=\n", ""},
      {"blanks around", "  [ FACTORY ]  \r\n  FACTORY_CONVERT_MODE =  on off \t\r\n", "on off"},
      {"names ignore case", "[factory]\nfactory_convert_mode=10\n", "10"},
      {"quotes removed", "[FACTORY]\nFACTORY_CONVERT_MODE=\" 0 \"\n", " 0 "},
      {"lone quote kept", "[FACTORY]\nFACTORY_CONVERT_MODE=\"0\n", "\"0"},
      {"later section", "[OTHER]\nFACTORY_CONVERT_MODE=1\n[FACTORY]\nX=2\nFACTORY_CONVERT_MODE=0\n", "0"},
      {"first key wins", "[FACTORY]\nFACTORY_CONVERT_MODE=1\nFACTORY_CONVERT_MODE=0\n", "1"},
      {"first section wins", "[FACTORY]\nA=1\n[FACTORY]\nFACTORY_CONVERT_MODE=1\n", "NON"},
      {"comment line", "[FACTORY]\n;FACTORY_CONVERT_MODE=1\n", "NON"},
      {"key in other section", "[OTHER]\nFACTORY_CONVERT_MODE=1\n", "NON"},
      {"missing key", "[FACTORY]\nMODE=1\n", "NON"},
      {"no last line end", "[FACTORY]\nFACTORY_CONVERT_MODE=1", "1"},
      {"cut to the buffer", "[FACTORY]\nFACTORY_CONVERT_MODE=0123456789abcdefghijklmnopqrstuvwxyz\n",
       "0123456789abcdefghijklmnopqrs"},
      {"missing file", nullptr, "NON"},
  };
  qztest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file(std::string(c.name) + ".ini");
    if (c.text) qztest::write_file(path, c.text);
    char buf[30];
    memset(buf, 'x', sizeof buf);
    size_t n = pl_ini_read_string(path.c_str(), "FACTORY", "FACTORY_CONVERT_MODE", "NON", buf,
                                  sizeof buf);
    EXPECT_EQ(std::string(buf), c.value);
    EXPECT_EQ(n, strlen(c.value));
  }
}

TEST(PlIni, DefaultLosesTrailingBlanksAndIsCut) {
  qztest::TempDir dir;
  char buf[4];
  EXPECT_EQ(pl_ini_read_string(dir.file("none.ini").c_str(), "S", "K", "ab  ", buf, sizeof buf), 2u);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(pl_ini_read_string(dir.file("none.ini").c_str(), "S", "K", "abcdef", buf, sizeof buf), 3u);
  EXPECT_STREQ(buf, "abc");
}

TEST(PlIni, FileThatCannotBeOpenedGivesTheDefault) {
  qztest::TempDir dir;
  std::string path = dir.file("ulk_config.ini");
  qztest::write_file(path, "[FACTORY]\nFACTORY_CONVERT_MODE=1\n");
  pl_fault_inject(PL_CALL_OPEN, 1, EACCES);
  char buf[30];
  EXPECT_EQ(pl_ini_read_string(path.c_str(), "FACTORY", "FACTORY_CONVERT_MODE", "NON", buf, sizeof buf), 3u);
  EXPECT_STREQ(buf, "NON");
  pl_fault_clear();
  EXPECT_EQ(pl_ini_read_string(path.c_str(), "FACTORY", "FACTORY_CONVERT_MODE", "NON", buf, sizeof buf), 1u);
}

}  // namespace
