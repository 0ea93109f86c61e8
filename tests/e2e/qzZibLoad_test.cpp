/*
 * Takes the client library through its whole life in a child process, from load through one
 * message allocation to unload, then checks in the parent what reached its two log outputs. The
 * child's exit code tells which step failed, and the logs are read only after it has ended.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "log_fixture.h"
#include "test_paths.h"

namespace {

struct load_arg {
  std::string dir;
};

// Loads the library as an application does, uses an export, unloads it.
void load_use_unload(void* p) {
  auto* a = static_cast<load_arg*>(p);
  setenv("ZIB_LOG", "LOCAL", 1);
  setenv("ZIB_LOGPATH", a->dir.c_str(), 1);
  setenv("LOGFERRY_RECORD", (a->dir + "/syslog.txt").c_str(), 1);
  void* preloaded = qztest::preload_fake_logferry();
  if (!preloaded) _exit(2);
  void* lib = dlopen(qztest::client_lib().c_str(), RTLD_NOW);
  if (!lib) _exit(3);
  dlclose(preloaded);  // the library's own reference keeps it loaded now
  using alloc_fn = void* (*)(uint32_t);
  using free_fn = void* (*)(void*);
  auto alloc = reinterpret_cast<alloc_fn>(dlsym(lib, "qzZIBallocQelmMsg"));
  auto dealloc = reinterpret_cast<free_fn>(dlsym(lib, "qzZIBdeallocQelmMsg"));
  if (!alloc || !dealloc) _exit(4);
  void* msg = alloc(24);
  if (!msg || dealloc(msg) != nullptr) _exit(5);
  if (dlclose(lib) != 0) _exit(6);
  // _exit runs no exit handlers or static destructors, so the "unloaded" line that the parent
  // looks for must already have been written by the dlclose above.
  _exit(0);
}

TEST(Load, StartUpAndShutDown) {
  qztest::TempDir tmp;
  load_arg a{tmp.path()};
  int status = qztest::run_in_child(load_use_unload, &a);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_EQ(WEXITSTATUS(status), 0);

  auto file = qztest::lines_of(qztest::read_file(tmp.file("ziblog/varek_qelm_log.txt")));
  // One line means that the allocation, the release and the unload added nothing after the banner.
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(file[0].rfind("*** logging start ", 0), 0u);
  auto syslog = qztest::lines_of(qztest::read_file(tmp.file("syslog.txt")));
  ASSERT_EQ(syslog.size(), 2u);
  EXPECT_EQ(syslog[0], "2320 0 " + file[0]) << "the banner reaches the syslog library too";
  EXPECT_EQ(syslog[1], "unloaded\n") << "released at shut-down";
}

}  // namespace
