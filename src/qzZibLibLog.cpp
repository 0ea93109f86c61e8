#include "qzZibLibLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <pthread.h>

#include "pl_dl.h"
#include "pl_file.h"
#include "pl_mutex.h"
#include "pl_sys.h"
#include "pl_thread.h"
#include "qzZibLibMain.h"

namespace {

struct log_mode_row {
  const char* text;
  qzZibLogMode mode;
};

constexpr log_mode_row qzZibLogModeTable[] = {
    {"LOCAL", QZ_ZIB_LOG_FILE},
    {"LOGFERRY", QZ_ZIB_LOG_SYSLOG},
    {"FALSE", QZ_ZIB_LOG_OFF},
};

using lf_syslog_fn = void (*)(uint32_t code, uint32_t level, const char* text);

// Nothing is logged until the start-up step has chosen the mode.
qzZibLogMode qzZibLogModeSetting = QZ_ZIB_LOG_OFF;
pl_mutex qzZibLogMutex;
// Guards the syslog library's handle, its function and the marks below:
// lines of the syslog mode come from any thread, and of two that both found
// the library missing only one may keep its load (the release would leave
// the other behind). Never held across a call into the loader: the unload
// runs the library's shut-down, which logs, inside the loader's own lock.
pthread_mutex_t g_syslog_lock = PTHREAD_MUTEX_INITIALIZER;
void* qzZibSyslogModule;
// Looked up once, by the thread that loaded the library, and kept beside its
// handle until the release: a line never asks the loader for it.
lf_syslog_fn g_syslog_fn;
// Set once shut-down has let the syslog library go: later lines must neither
// reload it nor call into it.
bool g_syslog_released;
// Set as shut-down begins: no line loads the library from then on.
bool g_syslog_shutting_down;

// The library's own threads (send tasks, the receive task, reply threads)
// never load it. dlclose holds the loader's lock from before the library's
// shut-down begins until it has ended, and that shut-down waits for those
// threads: one that waited for the lock meanwhile would hold the unload up,
// or run on in unmapped code. Nor does a line load it once shut-down began.
bool may_load_syslog() {
  return !g_syslog_released && !g_syslog_shutting_down && !pl_thread_is_own();
}

// The syslog function, loading the library first where the line may; NULL
// when it cannot be had or has been released.
lf_syslog_fn syslog_function() {
  pthread_mutex_lock(&g_syslog_lock);
  lf_syslog_fn fn = g_syslog_fn;
  const bool load = qzZibSyslogModule == nullptr && may_load_syslog();
  pthread_mutex_unlock(&g_syslog_lock);
  if (!load) return fn;
  void* loaded = pl_dl_open(QZ_ZIB_SYSLOG_LIBRARY);
  if (!loaded) return nullptr;
  auto found = reinterpret_cast<lf_syslog_fn>(pl_dl_sym(loaded, QZ_ZIB_SYSLOG_FUNCTION));
  pthread_mutex_lock(&g_syslog_lock);
  if (!qzZibSyslogModule && !g_syslog_released) {
    qzZibSyslogModule = loaded;
    g_syslog_fn = found;
    loaded = nullptr;
  }
  fn = g_syslog_fn;
  pthread_mutex_unlock(&g_syslog_lock);
  // Another line stored its load first, or the library was released
  // meanwhile: this load goes back.
  pl_dl_close(loaded);
  return fn;
}

// The base folder is worked out once and kept for the life of the process.
pthread_once_t g_base_once = PTHREAD_ONCE_INIT;
char g_base_dir[4096];
bool g_base_ok;

constexpr size_t EXE_NAME_BUFFER = 1024;
constexpr size_t EXE_NAME_CUT = 259;

void compute_base_dir() {
  const char* env = pl_getenv("ZIB_LOGPATH");
  if (env) {
    size_t n = strlen(env);
    bool slash = n > 0 && env[n - 1] == '/';
    int w = snprintf(g_base_dir, sizeof g_base_dir, "%s%s", env, slash ? "" : "/");
    g_base_ok = w >= 0 && static_cast<size_t>(w) < sizeof g_base_dir;
    return;
  }
  char exe[EXE_NAME_BUFFER];
  if (!pl_exe_file_name(exe, sizeof exe)) return;
  exe[EXE_NAME_CUT] = '\0';
  char* last = strrchr(exe, '/');
  if (!last) return;
  last[1] = '\0';
  memcpy(g_base_dir, exe, strlen(exe) + 1);
  g_base_ok = true;
}

// base + "ziblog/" [+ file name]; false when it would not fit the 260 bytes.
bool build_path(char* out, bool with_file) {
  char base[QZ_ZIB_LOG_PATH_MAX];
  if (!qzZibGetLogDir(base, sizeof base)) return false;
  int w = snprintf(out, QZ_ZIB_LOG_PATH_MAX, "%s%s%s", base, QZ_ZIB_LOG_SUBDIR, with_file ? QZ_ZIB_LOG_FILE_NAME : "");
  return w >= 0 && static_cast<size_t>(w) < QZ_ZIB_LOG_PATH_MAX;
}

void make_log_folder() {
  char dir[QZ_ZIB_LOG_PATH_MAX];
  if (build_path(dir, false)) pl_mkdir(dir);
}

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void write_file_line(const char* text) {
  bool locked = qzZibLogLock();
  char path[QZ_ZIB_LOG_PATH_MAX];
  if (build_path(path, true)) {
    make_log_folder();
    qzZibLogRotate(path);
    int fd = pl_file_open_append(path);
    if (fd >= 0) {
      char prefix[32];
      qzZibLogTimestamp(prefix);
      pl_file_write(fd, prefix, strlen(prefix));
      pl_file_write(fd, text, strlen(text));
      pl_file_close(fd);
    }
  }
  if (locked) qzZibLogUnlock();
}

// A forked child's lines would be the parent's library's, and every way
// of writing one takes a lock (the log lock, the syslog lock, the C
// library's time-zone lock) that a parent thread may have held as the
// process forked: the child logs nothing.
bool line_goes_nowhere() { return !qzZibLogOn() || qzZibForkedChildByPid(); }

void write_line(const char* text) {
  switch (qzZibLogModeSetting) {
    case QZ_ZIB_LOG_FILE:
      write_file_line(text);
      break;
    case QZ_ZIB_LOG_SYSLOG:
      qzZibSyslogSend(6, text);
      break;
    default:
      break;
  }
}

}  // namespace

bool qzZibLogOn() { return qzZibLogModeSetting != QZ_ZIB_LOG_OFF; }

int32_t qzZibLogPrint(const char* format, ...) {
  // A line that goes nowhere is not formatted; no caller uses the count.
  if (line_goes_nowhere()) return 0;
  char line[QZ_ZIB_LOG_LINE_MAX];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(line, sizeof line, format, ap);  // cuts at 8191 characters
  va_end(ap);
  if (n < 0) return n;
  write_line(line);
  return n;
}

void qzZibLogWrite(const char* text) {
  if (!line_goes_nowhere()) write_line(text);
}

void qzZibLogInit() {
  pl_mutex_init(&qzZibLogMutex, false);
  make_log_folder();
  qzZibReadLogEnv();

  pl_local_time t;
  pl_now_local(&t);
  char banner[128];
  snprintf(banner, sizeof banner, "*** logging start %04d/%02d/%02d %02d:%02d:%02d on ZiB Library ***\n", t.year,
           t.month, t.day, t.hour, t.minute, t.second);

  if (qzZibLogModeSetting == QZ_ZIB_LOG_FILE) {
    char path[QZ_ZIB_LOG_PATH_MAX];
    if (build_path(path, true)) {
      int fd = pl_file_open_append(path);
      if (fd >= 0) {
        pl_file_write(fd, banner, strlen(banner));
        pl_file_close(fd);
      }
    }
  }
  qzZibSyslogLoad();
  qzZibSyslogSend(0, banner);
}

void qzZibSyslogShutDownBegins() {
  pthread_mutex_lock(&g_syslog_lock);
  g_syslog_shutting_down = true;
  pthread_mutex_unlock(&g_syslog_lock);
}

void qzZibSyslogRelease() {
  pthread_mutex_lock(&g_syslog_lock);
  g_syslog_released = true;
  pthread_mutex_unlock(&g_syslog_lock);
  qzZibSyslogFree();
}

qzZibLogMode qzZibGetLogMode() { return qzZibLogModeSetting; }

void qzZibSetLogMode(qzZibLogMode mode) { qzZibLogModeSetting = mode; }

void qzZibReadLogEnv() {
  qzZibLogMode mode = QZ_ZIB_LOG_OFF;
  if (const char* value = pl_getenv("ZIB_LOG")) {
    for (const auto& row : qzZibLogModeTable) {
      if (strcmp(value, row.text) == 0) mode = row.mode;
    }
  }
  qzZibSetLogMode(mode);
}

bool qzZibGetLogDir(char* buffer, size_t size) {
  pthread_once(&g_base_once, compute_base_dir);
  if (!g_base_ok) return false;
  size_t n = strlen(g_base_dir);
  if (n + 1 > size) return false;
  memcpy(buffer, g_base_dir, n + 1);
  return true;
}

void qzZibLogTimestamp(char* buffer) {
  pl_local_time t;
  pl_now_local(&t);
  snprintf(buffer, 20, "[%02u:%02u:%02u.%04u]:", static_cast<unsigned>(t.hour), static_cast<unsigned>(t.minute),
           static_cast<unsigned>(t.second), static_cast<unsigned>(t.millisecond));
}

int qzZibLogRotate(const char* path) {
  pl_file_status st;
  if (!pl_file_stat(path, &st)) return 1;
  if (static_cast<int32_t>(st.size) <= QZ_ZIB_LOG_ROTATE_SIZE) return 1;
  tm lt;
  localtime_r(&st.last_access, &lt);
  char moved[QZ_ZIB_LOG_PATH_MAX + 160];
  snprintf(moved, sizeof moved, "%s-%04d%s%02d_%02d%02d%02d.log", path, lt.tm_year + 1900, kMonths[lt.tm_mon],
           lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
  return pl_file_rename(path, moved) == 0 ? 1 : 0;
}

bool qzZibLogLock() {
  pl_wait_result r = pl_mutex_wait(&qzZibLogMutex, QZ_ZIB_LOG_LOCK_WAIT_MS);
  return r == PL_WAIT_OK || r == PL_WAIT_ABANDONED;
}

void qzZibLogUnlock() { pl_mutex_release(&qzZibLogMutex); }

void qzZibSyslogLoad() { syslog_function(); }

void qzZibSyslogFree() {
  pthread_mutex_lock(&g_syslog_lock);
  void* module = qzZibSyslogModule;
  qzZibSyslogModule = nullptr;
  g_syslog_fn = nullptr;
  pthread_mutex_unlock(&g_syslog_lock);
  pl_dl_close(module);
}

void qzZibSyslogSend(uint32_t level, const char* text) {
  const lf_syslog_fn fn = syslog_function();
  if (fn && text) fn(QZ_ZIB_SYSLOG_CODE, level, text);
}
