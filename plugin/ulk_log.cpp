#include "ulk_log.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "pl_file.h"
#include "pl_sys.h"

namespace {

char g_test_base_dir[ULK_LOG_PATH_MAX];

// base + "ziblog/zib_log.txt"; false when it does not fit.
bool build_log_path(char* path) {
  char base[ULK_LOG_PATH_MAX];
  if (g_test_base_dir[0]) {
    memcpy(base, g_test_base_dir, sizeof base);
  } else {
    get_exe_dir(base, sizeof base);
  }
  // An unknown program folder must not turn into the working folder.
  if (!base[0]) return false;
  int w = snprintf(path, ULK_LOG_PATH_MAX, "%s%s%s", base, ULK_LOG_SUBDIR, ULK_LOG_FILE_NAME);
  return w >= 0 && static_cast<size_t>(w) < ULK_LOG_PATH_MAX;
}

}  // namespace

int log_printf(const char* format, ...) {
  char line[ULK_LOG_LINE_MAX];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  if (n < 0) return -1;
  log_write(line);
  return n < static_cast<int>(sizeof line) ? n : static_cast<int>(sizeof line) - 1;
}

void log_write(const char* text) {
  char path[ULK_LOG_PATH_MAX];
  if (!build_log_path(path)) return;
  int fd = pl_file_open_append(path);  // fails when the folder is missing
  if (fd < 0) return;
  // Prefix and text go out in one write so that lines of concurrent writers
  // do not split each other.
  constexpr size_t kPrefixMax = 32;
  char out[kPrefixMax + ULK_LOG_LINE_MAX];
  log_timestamp(out);
  size_t p = strlen(out);
  size_t n = strnlen(text, ULK_LOG_LINE_MAX - 1);
  memcpy(out + p, text, n);
  pl_file_write(fd, out, p + n);
  pl_file_close(fd);
}

void log_timestamp(char* buffer) {
  pl_local_time t;
  pl_now_local(&t);
  snprintf(buffer, 20, "[%02u:%02u:%02u.%04u]:", static_cast<unsigned>(t.hour), static_cast<unsigned>(t.minute),
           static_cast<unsigned>(t.second), static_cast<unsigned>(t.millisecond));
}

void get_exe_dir(char* buffer, size_t size) {
  if (size == 0) return;
  memset(buffer, 0, size);
  char exe[ULK_LOG_PATH_MAX];
  if (!pl_exe_file_name(exe, sizeof exe)) return;
  exe[ULK_EXE_NAME_CUT] = '\0';
  char* last = strrchr(exe, '/');
  if (!last) return;
  size_t n = static_cast<size_t>(last - exe) + 1;
  if (n > size - 1) n = size - 1;
  memcpy(buffer, exe, n);
}

void log_set_base_dir_for_test(const char* dir) {
  if (!dir) {
    g_test_base_dir[0] = '\0';
    return;
  }
  snprintf(g_test_base_dir, sizeof g_test_base_dir, "%s", dir);
}
