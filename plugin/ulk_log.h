// The plug-in's own log: one line per call, prefixed by the local time, in
// "ziblog/zib_log.txt" beside the host program, written only when that
// folder exists (the plug-in never creates it). No lock: each line opens,
// appends and closes the file on its own.
#pragma once
#include <cstddef>

constexpr size_t ULK_LOG_LINE_MAX = 8192;   // line buffer, with its terminator
constexpr size_t ULK_LOG_PATH_MAX = 1024;   // path buffer
constexpr size_t ULK_EXE_NAME_CUT = 254;    // characters of the program's name taken
constexpr const char* ULK_LOG_SUBDIR = "ziblog/";
constexpr const char* ULK_LOG_FILE_NAME = "zib_log.txt";

// Formats like printf (cut to 8191 characters) and writes one line; returns
// the length of the text, or -1 when it cannot be formatted.
int log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes the time prefix and the text, unchanged, as one line.
void log_write(const char* text);
// "[hh:mm:ss.mmmm]:" for the current local time (at least 20 bytes).
void log_timestamp(char* buffer);
// The host program's folder, ending in '/', in a zero-filled buffer of size
// bytes (at most size - 1 characters; empty when unknown).
void get_exe_dir(char* buffer, size_t size);

// Tests only: the folder that stands for the host program's (ending in '/');
// null restores the real one. Not for use while other threads log.
void log_set_base_dir_for_test(const char* dir);
