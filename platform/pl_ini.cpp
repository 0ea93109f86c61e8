/*
 * Looks up one key by loading the whole file into a string and scanning it line by line through
 * string views. The value found is a view into that text, so the text has to outlive the copy into
 * the caller's buffer. A failed read and a missing key end the same way, with the default.
 */
#include "pl_ini.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "pl_fault.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Folds only A to Z, so the match does not depend on the locale, and bytes outside ASCII must be
// equal.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool read_all(const char* path, std::string* out) {
  if (pl_fault_hit(PL_CALL_OPEN)) return false;
  int fd;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  char chunk[4096];
  bool ok = true;
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    out->append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

// Finds the value of key in section; false when the section or key is missing.
bool find_value(std::string_view text, std::string_view section, std::string_view key,
                std::string_view* value) {
  bool in_section = false;
  bool seen_section = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    // A last line without a newline takes the rest of the text, so the loop still ends.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      // Only the first section of the name is searched.
      if (in_section) return false;
      size_t close_at = line.find(']');
      std::string_view name = line.substr(1, close_at == std::string_view::npos ? line.size() - 1 : close_at - 1);
      in_section = !seen_section && same_name(trim(name), section);
      seen_section = seen_section || in_section;
      continue;
    }
    if (!in_section) continue;
    // The first '=' splits the line, so k=a=b gives the value a=b.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || !same_name(trim(line.substr(0, eq)), key)) continue;
    std::string_view v = trim(line.substr(eq + 1));
    // The length test keeps a lone quote from pairing with itself; blanks inside the quotes
    // survive, since trimming came first.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    *value = v;
    return true;
  }
  return false;
}

}  // namespace

size_t pl_ini_read_string(const char* path, const char* section, const char* key,
                          const char* def, char* buf, size_t size) {
  // Without this, size - 1 below would wrap to a huge length.
  if (size == 0) return 0;
  std::string text;
  std::string_view value;
  if (!read_all(path, &text) || !find_value(text, section, key, &value)) {
    value = def ? std::string_view(def) : std::string_view();
    while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
  }
  // One byte is kept for the NUL: with size 4, abcdef is cut to abc and 3 is returned.
  size_t n = value.size() < size - 1 ? value.size() : size - 1;
  memcpy(buf, value.data(), n);
  buf[n] = '\0';
  return n;
}
