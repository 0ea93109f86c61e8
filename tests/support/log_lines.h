// The lines of library log text, each without its time prefix and line end.
#pragma once
#include <string>
#include <vector>

namespace qztest {

inline std::vector<std::string> log_lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl;
    std::string line = text.substr(start, end - start);
    size_t prefix = line.find("]:");
    if (line.rfind("[", 0) == 0 && prefix != std::string::npos) line.erase(0, prefix + 2);
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

}  // namespace qztest
