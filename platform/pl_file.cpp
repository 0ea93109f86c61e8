#include "pl_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "pl_fault.h"

int pl_file_open_append(const char* path) {
  if (pl_fault_hit(PL_CALL_OPEN)) return -1;
  int fd;
  do {
    fd = open(path, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool pl_file_write(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    if (pl_fault_hit(PL_CALL_WRITE)) return false;
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

void pl_file_close(int fd) {
  if (fd >= 0) close(fd);
}

bool pl_file_stat(const char* path, pl_file_status* st) {
  struct stat s;
  if (stat(path, &s) != 0) return false;
  st->size = static_cast<int64_t>(s.st_size);
  st->last_access = s.st_atime;
  return true;
}

static int rename_noreplace(const char* from, const char* to) {
  if (pl_fault_hit(PL_CALL_RENAME)) return errno;
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int pl_file_rename(const char* from, const char* to) {
  // The new name must never replace an earlier file: a rename that refuses
  // an existing target, or, where the file system or kernel cannot do that
  // (EINVAL, ENOSYS), a hard link and the removal of the old name.
  int err = rename_noreplace(from, to);
  if (err != EINVAL && err != ENOSYS) return err;
  if (pl_fault_hit(PL_CALL_LINK) || link(from, to) != 0) return errno;
  if (unlink(from) != 0) {
    err = errno;
    unlink(to);
    return err;
  }
  return 0;
}

bool pl_mkdir(const char* path) {
  if (pl_fault_hit(PL_CALL_MKDIR)) return false;
  return mkdir(path, 0755) == 0;
}

static int open_regular(const char* path, int flags) {
  if (pl_fault_hit(PL_CALL_OPEN)) return -1;
  int fd;
  do {
    fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat s;
  int err = 0;
  if (fstat(fd, &s) != 0)
    err = errno;
  else if (!S_ISREG(s.st_mode))
    err = EINVAL;
  else if (fcntl(fd, F_SETFL, 0) != 0)  // blocking again
    err = errno;
  if (err != 0) {
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

int pl_file_open_read(const char* path) { return open_regular(path, O_RDONLY); }

int pl_file_open_read_nofollow(const char* path) { return open_regular(path, O_RDONLY | O_NOFOLLOW); }

int pl_file_open_trunc(const char* path) {
  int fd = open_regular(path, O_WRONLY | O_CREAT | O_NOFOLLOW);
  if (fd >= 0 && ftruncate(fd, 0) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}
