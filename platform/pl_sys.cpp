#include "pl_sys.h"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

uint32_t pl_thread_id() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

static bool copy_text(const char* text, char* buf, size_t size) {
  size_t n = strlen(text);
  if (n + 1 > size) return false;
  memcpy(buf, text, n + 1);
  return true;
}

bool pl_module_file_name(const void* addr, char* buf, size_t size) {
  Dl_info info;
  if (dladdr(addr, &info) == 0 || info.dli_fname == nullptr) return false;
  return copy_text(info.dli_fname, buf, size);
}

bool pl_exe_file_name(char* buf, size_t size) {
  if (size == 0) return false;
  ssize_t n = readlink("/proc/self/exe", buf, size);
  if (n < 0 || static_cast<size_t>(n) >= size) return false;
  buf[n] = '\0';
  return true;
}

const char* pl_getenv(const char* name) { return getenv(name); }

void pl_now_local(pl_local_time* t) {
  timeval tv;
  gettimeofday(&tv, nullptr);
  time_t secs = tv.tv_sec;
  tm lt;
  localtime_r(&secs, &lt);
  t->year = lt.tm_year + 1900;
  t->month = lt.tm_mon + 1;
  t->day = lt.tm_mday;
  t->hour = lt.tm_hour;
  t->minute = lt.tm_min;
  t->second = lt.tm_sec;
  t->millisecond = static_cast<int>(tv.tv_usec / 1000);
}

uint32_t pl_tick_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

bool pl_temp_dir(char* buf, size_t size) {
  const char* dir = getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp/";
  size_t n = strlen(dir);
  bool slash = dir[n - 1] == '/';
  int w = snprintf(buf, size, "%s%s", dir, slash ? "" : "/");
  return w > 0 && static_cast<size_t>(w) < size;
}
