#include "qzEngineIdFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pl_file.h"
#include "pl_sys.h"

namespace {

// The temporary folder (with its trailing '/') and the file name. False when
// they do not fit; the buffer then holds as much of the path as fits.
bool engine_id_path(char (&path)[QZ_ENGINE_ID_PATH_MAX]) {
  char dir[QZ_ENGINE_ID_PATH_MAX];
  if (!pl_temp_dir(dir, sizeof dir)) {
    path[0] = '\0';
    return false;
  }
  int n = snprintf(path, sizeof path, "%s%s", dir, QZ_ENGINE_ID_FILE_NAME);
  return n > 0 && static_cast<size_t>(n) < sizeof path;
}

// A signed decimal number as the C library reads one: leading white space,
// an optional sign, digits up to the first non-digit; no digits give 0.
uint32_t decimal_value(const std::string& text) {
  return static_cast<uint32_t>(static_cast<int32_t>(strtol(text.c_str(), nullptr, 10)));
}

// Lines of a file of any length, without their '\n' (a '\r' before it stays).
class line_reader {
 public:
  explicit line_reader(int fd) : file_(fd >= 0 ? fdopen(fd, "r") : nullptr) {
    if (file_ == nullptr) pl_file_close(fd);
  }
  ~line_reader() {
    free(buf_);
    if (file_ != nullptr) fclose(file_);
  }
  line_reader(const line_reader&) = delete;
  line_reader& operator=(const line_reader&) = delete;

  bool open() const { return file_ != nullptr; }
  bool next(std::string* line) {
    ssize_t len = getline(&buf_, &cap_, file_);
    if (len < 0) return false;
    line->assign(buf_, static_cast<size_t>(len));
    if (!line->empty() && line->back() == '\n') line->pop_back();
    return true;
  }

 private:
  FILE* file_;
  char* buf_ = nullptr;
  size_t cap_ = 0;
};

}  // namespace

std::vector<std::string> qzSplitString(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t at; (at = text.find(delimiter, start)) != std::string::npos; start = at + 1)
    pieces.push_back(text.substr(start, at - start));
  pieces.push_back(text.substr(start));
  return pieces;
}

bool qzSaveEngineId(uint32_t engine_id) {
  char path[QZ_ENGINE_ID_PATH_MAX];
  int fd = engine_id_path(path) ? pl_file_open_trunc(path) : -1;
  if (fd < 0) {
    fprintf(stderr, "open fail%s\n", path);
    return false;
  }
  char line[64];
  int n = snprintf(line, sizeof line, "%s%c%u\n", QZ_ENGINE_ID_KEY, QZ_ENGINE_ID_DELIMITER, engine_id);
  bool written = pl_file_write(fd, line, static_cast<size_t>(n));
  pl_file_close(fd);
  return written;
}

uint32_t qzLoadEngineId() {
  char path[QZ_ENGINE_ID_PATH_MAX];
  int fd = engine_id_path(path) ? pl_file_open_read_nofollow(path) : -1;
  line_reader in(fd);
  if (!in.open()) {
    fprintf(stderr, "file open fail:%s\n", path);
    return 0;
  }
  for (std::string line; in.next(&line);) {
    std::vector<std::string> pieces = qzSplitString(line, QZ_ENGINE_ID_DELIMITER);
    if (pieces.size() != 2) continue;
    fwrite(line.data(), 1, line.size(), stderr);
    fputc('\n', stderr);
    if (pieces[0] == QZ_ENGINE_ID_KEY) return decimal_value(pieces[1]);
  }
  return QZ_ENGINE_ID_WITHOUT_KEY;
}
