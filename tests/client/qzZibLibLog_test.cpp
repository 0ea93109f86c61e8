#include <dlfcn.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <filesystem>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include "log_fixture.h"
#include "pl_thread.h"
#include "qzZibLibLog.h"
#include "test_paths.h"

using qztest::lines_of;
using qztest::read_file;
using qztest::TempDir;

namespace {

// Each case runs in a fresh child: the log mode, base folder and syslog
// binding are fixed for the life of a process.
struct log_case {
  const char* zib_log;  // nullptr: unset
  bool preload_syslog;
  void (*after_init)();
};

struct child_arg {
  const log_case* c;
  std::string dir;
  std::string record;
};

void run_log_case(void* p) {
  auto* a = static_cast<child_arg*>(p);
  if (a->c->zib_log)
    setenv("ZIB_LOG", a->c->zib_log, 1);
  else
    unsetenv("ZIB_LOG");
  setenv("ZIB_LOGPATH", a->dir.c_str(), 1);
  setenv("LOGFERRY_RECORD", a->record.c_str(), 1);
  void* preloaded = nullptr;
  if (a->c->preload_syslog && !(preloaded = qztest::preload_fake_logferry())) _exit(3);
  qzZibLogInit();
  // From here on the library's own reference keeps the fake loaded, so its
  // release at shut-down unloads it.
  if (preloaded) dlclose(preloaded);
  if (a->c->after_init) a->c->after_init();
  qzZibSyslogRelease();
  _exit(0);
}

struct log_result {
  std::string file;      // the log file, "" when missing
  std::string syslog;    // what the fake syslog library recorded
  bool folder_made;
};

log_result run_case(const log_case& c, const TempDir& tmp) {
  child_arg a{&c, tmp.path(), tmp.file("syslog.txt")};
  int status = qztest::run_in_child(run_log_case, &a);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return {read_file(tmp.file("ziblog/varek_qelm_log.txt")), read_file(tmp.file("syslog.txt")),
          qztest::file_exists(tmp.file("ziblog"))};
}

void one_line() { qzZibLogPrint("line %d\n", 42); }

const std::regex kBanner(R"(\*\*\* logging start \d{4}/\d\d/\d\d \d\d:\d\d:\d\d on ZiB Library \*\*\*\n)");
const std::regex kPrefixedLine(R"(\[\d\d:\d\d:\d\d\.\d{4}\]:line 42\n)");

TEST(LibLog, ModesFromZibLog) {
  const struct {
    const char* name;
    const char* value;
    bool file_lines;
    bool syslog_lines;
  } rows[] = {
      {"unset", nullptr, false, false},   {"empty", "", false, false},
      {"lower case", "local", false, false}, {"trailing blank", "LOCAL ", false, false},
      {"LOCAL", "LOCAL", true, false},    {"LOGFERRY", "LOGFERRY", false, true},
      {"FALSE", "FALSE", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir tmp;
    log_case c{row.value, true, one_line};
    log_result r = run_case(c, tmp);
    EXPECT_TRUE(r.folder_made) << "the folder is made in every mode";

    auto syslog = lines_of(r.syslog);
    ASSERT_GE(syslog.size(), 2u);
    EXPECT_TRUE(std::regex_match(syslog[0].substr(7), kBanner)) << syslog[0];
    EXPECT_EQ(syslog[0].substr(0, 7), "2320 0 ") << "banner: code 0x910, level 0, in every mode";
    EXPECT_EQ(syslog.back(), "unloaded\n");
    EXPECT_EQ(syslog.size() == 3 && syslog[1] == "2320 6 line 42\n", row.syslog_lines);

    if (row.file_lines) {
      auto file = lines_of(r.file);
      ASSERT_EQ(file.size(), 2u);
      EXPECT_TRUE(std::regex_match(file[0], kBanner)) << "the banner has no prefix";
      EXPECT_TRUE(std::regex_match(file[1], kPrefixedLine)) << file[1];
    } else {
      EXPECT_EQ(r.file, "");
    }
  }
}

TEST(LibLog, SyslogMissingLosesLinesQuietly) {
  TempDir tmp;
  log_case c{"LOGFERRY", false, one_line};
  log_result r = run_case(c, tmp);
  EXPECT_EQ(r.syslog, "");
  EXPECT_EQ(r.file, "");
}

// A line logged on a thread of the library's own (pl_thread_start).
void log_on_own_thread(const char* text) {
  pl_thread* t = pl_thread_start([](void* arg) { qzZibLogPrint("%s", static_cast<const char*>(arg)); },
                                 const_cast<char*>(text), nullptr);
  if (!t) _exit(4);
  pl_thread_wait(t, PL_INFINITE);
  pl_thread_close(t);
}

// With the syslog library missing, a line of the library's own threads does
// not load it (the unload may hold the loader's lock and wait for that
// thread); an application thread's line does, and from then on the lines of
// every thread reach it.
void missing_syslog_loaded_by_the_application() {
  void* findable = qztest::preload_fake_logferry();
  if (!findable) _exit(3);
  qzZibSyslogFree();
  log_on_own_thread("task line, library missing\n");
  qzZibLogPrint("application line\n");
  log_on_own_thread("task line, library loaded\n");
  dlclose(findable);
}

TEST(LibLog, SyslogMissingIsLoadedByApplicationThreadsOnly) {
  TempDir tmp;
  log_case c{"LOGFERRY", true, missing_syslog_loaded_by_the_application};
  log_result r = run_case(c, tmp);
  auto syslog = lines_of(r.syslog);
  ASSERT_FALSE(syslog.empty());
  syslog.erase(syslog.begin());  // the banner
  EXPECT_EQ(syslog, (std::vector<std::string>{"2320 6 application line\n", "2320 6 task line, library loaded\n",
                                               "unloaded\n"}));
}

void long_line() {
  std::string big(10000, 'x');
  EXPECT_EQ(qzZibLogPrint("%s", big.c_str()), 10000);
}

// The thread's current system call is a wait on a lock.
bool waits_on_a_lock(long tid) {
  long call = strtol(read_file("/proc/self/task/" + std::to_string(tid) + "/syscall").c_str(), nullptr, 10);
#ifdef SYS_futex_time64
  if (call == SYS_futex_time64) return true;
#endif
  return call == SYS_futex;
}

// Two lines that both find the syslog library missing load it at the same
// time: while the loader is held up, both are inside their loads. Only one
// load may stay, so the release unloads the library.
void two_lines_load_at_once() {
  // The test's own load keeps the fake findable by name; the library's goes.
  void* findable = qztest::preload_fake_logferry();
  if (!findable) _exit(3);
  qzZibSyslogFree();
  int ready[2], open[2];
  if (pipe(ready) != 0 || pipe(open) != 0) _exit(4);
  setenv("LOADER_GATE_READY", std::to_string(ready[1]).c_str(), 1);
  setenv("LOADER_GATE_OPEN", std::to_string(open[0]).c_str(), 1);
  std::thread gate([] { dlopen(qztest::loader_gate().c_str(), RTLD_NOW); });
  char c;
  if (read(ready[0], &c, 1) != 1) _exit(5);

  std::atomic<long> tids[2] = {0, 0};
  std::thread lines[2];
  for (int i = 0; i < 2; ++i)
    lines[i] = std::thread([&tids, i] {
      tids[i] = syscall(SYS_gettid);
      qzZibLogPrint("line %d\n", i);
    });
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(tids[0] && tids[1] && waits_on_a_lock(tids[0]) && waits_on_a_lock(tids[1]))) {
    if (std::chrono::steady_clock::now() > until) _exit(6);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (write(open[1], &c, 1) != 1) _exit(7);
  gate.join();
  for (auto& t : lines) t.join();

  dlclose(findable);
  qzZibSyslogRelease();
  _exit(dlopen(qztest::fake_logferry().c_str(), RTLD_NOW | RTLD_NOLOAD) == nullptr ? 0 : 1);
}

TEST(LibLog, SyslogLoadedByTwoLinesAtOnceIsReleasedWhole) {
  TempDir tmp;
  log_case c{"LOGFERRY", true, two_lines_load_at_once};
  log_result r = run_case(c, tmp);
  EXPECT_NE(r.syslog.find("2320 6 line 0\n"), std::string::npos) << r.syslog;
  EXPECT_NE(r.syslog.find("2320 6 line 1\n"), std::string::npos) << r.syslog;
  EXPECT_NE(r.syslog.find("unloaded\n"), std::string::npos) << r.syslog;
}

TEST(LibLog, LongLineIsCutAt8191) {
  TempDir tmp;
  log_case c{"LOCAL", false, long_line};
  log_result r = run_case(c, tmp);
  auto file = lines_of(r.file);
  ASSERT_EQ(file.size(), 2u);
  size_t prefix = std::string("[00:00:00.0000]:").size();
  EXPECT_EQ(file[1].size(), prefix + 8191);
}

void percent_line() {
  qzZibLogPrint("%s", "100%d as it stands\n");
}

TEST(LibLog, LogPathWithAndWithoutSeparator) {
  for (const char* suffix : {"", "/"}) {
    SCOPED_TRACE(suffix);
    TempDir tmp;
    child_arg a{nullptr, tmp.path() + suffix, tmp.file("syslog.txt")};
    log_case c{"LOCAL", false, percent_line};
    a.c = &c;
    int status = qztest::run_in_child(run_log_case, &a);
    ASSERT_TRUE(WIFEXITED(status));
    auto file = lines_of(read_file(tmp.file("ziblog/varek_qelm_log.txt")));
    ASSERT_EQ(file.size(), 2u);
    EXPECT_NE(file[1].find("]:100%d as it stands\n"), std::string::npos);
  }
}

TEST(LibLog, MissingBaseFolderAndOverlongPathLoseTheLine) {
  // An existing base folder whose log file path needs more than 259
  // characters: "ziblog/" still fits, "varek_qelm_log.txt" behind it does not.
  TempDir probe;
  const size_t fill = 259 - probe.path().size() - 1 - std::string("ziblog/").size() - 5;
  const struct {
    const char* name;
    std::string sub;
    bool make_base;
  } rows[] = {
      {"missing base folder", "/no/such/folder", false},
      {"path over 259 characters", "/" + std::string(fill, 'd'), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir tmp;
    std::string base = tmp.path() + row.sub;
    if (row.make_base) {
      ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    }
    child_arg a{nullptr, base, tmp.file("syslog.txt")};
    log_case c{"LOCAL", false, one_line};
    a.c = &c;
    int status = qztest::run_in_child(run_log_case, &a);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::error_code ec;
    bool empty = !qztest::file_exists(base + "/ziblog") || std::filesystem::is_empty(base + "/ziblog", ec);
    EXPECT_TRUE(empty) << "the line is lost, never written under a cut name";
  }
}

// Makes the log a sparse file of this size after the banner, then logs.
off_t g_full_size;
std::string g_full_log;
// The full file was last read on 5 September 2018 at 14:22:33 local time.
time_t last_access_2018() {
  tm t{};
  t.tm_year = 2018 - 1900;
  t.tm_mon = 8;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 22;
  t.tm_sec = 33;
  t.tm_isdst = -1;
  return mktime(&t);
}
void rotate_case() {
  if (truncate(g_full_log.c_str(), g_full_size) != 0) _exit(4);
  const timespec times[2] = {{last_access_2018(), 0}, {0, UTIME_OMIT}};
  if (utimensat(AT_FDCWD, g_full_log.c_str(), times, 0) != 0) _exit(5);
  qzZibLogPrint("after\n");
}

TEST(LibLog, RotationAbove100MiB) {
  const struct {
    const char* name;
    off_t size;
    bool moved;
  } rows[] = {{"exactly 100 MiB", 104857600, false}, {"one byte more", 104857601, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir tmp;
    std::string dir = tmp.file("ziblog");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::string log = dir + "/varek_qelm_log.txt";
    g_full_log = log;
    g_full_size = row.size;

    child_arg a{nullptr, tmp.path(), tmp.file("syslog.txt")};
    log_case c{"LOCAL", false, rotate_case};
    a.c = &c;
    qztest::run_in_child(run_log_case, &a);

    std::string moved;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      if (name != "varek_qelm_log.txt") moved = name;
    }
    if (row.moved) {
      EXPECT_EQ(moved, "varek_qelm_log.txt-2018Sep05_142233.log");
      EXPECT_EQ(std::filesystem::file_size(dir + "/" + moved), static_cast<uintmax_t>(row.size));
      EXPECT_TRUE(std::regex_match(read_file(log), std::regex(R"(\[\d\d:\d\d:\d\d\.\d{4}\]:after\n)")));
    } else {
      EXPECT_EQ(moved, "");
      EXPECT_GT(std::filesystem::file_size(log), static_cast<uintmax_t>(row.size));
    }
  }
}

}  // namespace
