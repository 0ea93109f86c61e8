#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "log_fixture.h"
#include "test_paths.h"

namespace {

using get_version_fn = int32_t (*)(void*, const char**);

// Handles that are no open channel of the library.
void* const kHandles[] = {nullptr, reinterpret_cast<void*>(-1), reinterpret_cast<void*>(0x1000)};

struct child_arg {
  std::string dir;
};

// In a fresh process: load a copy of the library from the test folder and
// ask it for the version of channels that do not exist.
void ask_versions(void* p) {
  auto* a = static_cast<child_arg*>(p);
  setenv("ZIB_LOG", "LOCAL", 1);
  setenv("ZIB_LOGPATH", a->dir.c_str(), 1);
  const std::string copy = a->dir + "/libqzZibClientApi.so";
  void* lib = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) _exit(2);
  auto get_version = reinterpret_cast<get_version_fn>(dlsym(lib, "qzZIBgetQelmVersion"));
  if (!get_version) _exit(3);
  const char* const untouched = "untouched";
  for (void* handle : kHandles) {
    const char* text = untouched;
    if (get_version(handle, &text) != 0 || text != untouched) _exit(4);
  }
  dlclose(lib);
  _exit(0);
}

TEST(QelmVersion, InvalidHandlesThroughTheSharedLibrary) {
  qztest::TempDir tmp;
  std::string bytes = qztest::read_file(qztest::client_lib());
  qztest::write_file(tmp.file("libqzZibClientApi.so"), bytes);
  child_arg a{tmp.path()};
  int status = qztest::run_in_child(ask_versions, &a);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_EQ(WEXITSTATUS(status), 0);

  auto lines = qztest::lines_of(qztest::read_file(tmp.file("ziblog/varek_qelm_log.txt")));
  ASSERT_EQ(lines.size(), 1 + std::size(kHandles));  // the start banner first
  for (size_t i = 0; i < std::size(kHandles); ++i) {
    char want[64];
    snprintf(want, sizeof want, "]:ERROR: Invalid handle (%p)\n", kHandles[i]);
    EXPECT_NE(lines[i + 1].find(want), std::string::npos) << lines[i + 1];
  }
}

}  // namespace
