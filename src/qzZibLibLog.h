// The library log: every diagnostic line goes through qzZibLogPrint, to a
// file of its own, to the outside syslog capture library, or nowhere, as
// ZIB_LOG chose at load.
#pragma once
#include <cstddef>
#include <cstdint>

enum qzZibLogMode : int32_t {
  QZ_ZIB_LOG_FILE = 0,     // "LOCAL"
  QZ_ZIB_LOG_SYSLOG = 1,   // "LOGFERRY"
  QZ_ZIB_LOG_OFF = 2,      // "FALSE"
};

constexpr size_t QZ_ZIB_LOG_LINE_MAX = 8192;       // buffer, with its terminator
constexpr size_t QZ_ZIB_LOG_PATH_MAX = 260;        // log file path, with its terminator
constexpr int64_t QZ_ZIB_LOG_ROTATE_SIZE = 104857600;
constexpr uint32_t QZ_ZIB_LOG_LOCK_WAIT_MS = 30000;
constexpr uint32_t QZ_ZIB_SYSLOG_CODE = 0x910;
constexpr const char* QZ_ZIB_LOG_SUBDIR = "ziblog/";
constexpr const char* QZ_ZIB_LOG_FILE_NAME = "varek_qelm_log.txt";
constexpr const char* QZ_ZIB_SYSLOG_LIBRARY = "LogFerry.so";
constexpr const char* QZ_ZIB_SYSLOG_FUNCTION = "lfSyslog";

// Formats and writes one line; with the log off, and in a forked child
// (whose lines would be the parent's library's), nothing is formatted and 0
// is returned.
int32_t qzZibLogPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// False when lines go nowhere, so a caller can skip gathering what a line
// would show.
bool qzZibLogOn();
void qzZibLogWrite(const char* text);

void qzZibLogInit();
// At the start of shut-down, on the unloading thread: from then on no line
// loads the syslog library (the load would wait for the unload); lines go to
// the function kept from its load, until the release.
void qzZibSyslogShutDownBegins();
void qzZibSyslogRelease();

qzZibLogMode qzZibGetLogMode();
void qzZibSetLogMode(qzZibLogMode mode);
void qzZibReadLogEnv();

// Copies the log base folder (ending in '/'); false when it does not fit.
bool qzZibGetLogDir(char* buffer, size_t size);
// Writes "[hh:mm:ss.mmmm]:" for the current local time (at least 20 bytes).
void qzZibLogTimestamp(char* buffer);
int qzZibLogRotate(const char* path);
bool qzZibLogLock();
void qzZibLogUnlock();

// Loads the syslog library when it is missing, and looks its function up
// once, beside the handle. Neither happens on the library's own threads or
// once shut-down has begun.
void qzZibSyslogLoad();
void qzZibSyslogFree();
// Calls the function kept from the load (loading the library first where
// qzZibSyslogLoad would); the line is lost without it.
void qzZibSyslogSend(uint32_t level, const char* text);
