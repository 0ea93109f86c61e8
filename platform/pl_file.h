// Files and folders: open for appending, write, size and times, rename, mkdir.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

// Opens a file for reading and writing, creating it when missing, positioned
// at its end. Returns a descriptor or -1.
int pl_file_open_append(const char* path);
// Writes all n bytes; false on failure.
bool pl_file_write(int fd, const void* data, size_t n);
void pl_file_close(int fd);

struct pl_file_status {
  int64_t size;
  time_t last_access;
};
// False when there is no file at path or its status cannot be read.
bool pl_file_stat(const char* path, pl_file_status* st);
// Gives the file at from the name to, never replacing a file of that name.
// Returns 0 on success, otherwise the errno of the failure (EEXIST when to
// exists).
int pl_file_rename(const char* from, const char* to);
// Creates one folder level; true when it was made.
bool pl_mkdir(const char* path);

// Opens an existing regular file for reading. -1 when it is missing, cannot
// be read or is not a regular file (a FIFO would block the reader).
int pl_file_open_read(const char* path);
// The same, but a symbolic link at path is refused too, for a name in a
// shared folder where another user could plant one.
int pl_file_open_read_nofollow(const char* path);
// Opens a regular file for writing, created (0644) when missing and emptied.
// A symbolic link, FIFO or device at path is refused (-1), so a name planted
// in a shared temporary folder cannot redirect or block the write.
int pl_file_open_trunc(const char* path);
