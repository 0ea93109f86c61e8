// Points the plug-in log at a scratch folder that holds "ziblog/", and reads
// back what was written, line by line without the time prefixes.
#pragma once
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "test_paths.h"
#include "ulk_log.h"

class LogCapture {
 public:
  LogCapture() {
    mkdir(dir_.file("ziblog").c_str(), 0755);
    log_set_base_dir_for_test((dir_.path() + "/").c_str());
  }
  ~LogCapture() { log_set_base_dir_for_test(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string file() const { return dir_.file("ziblog/zib_log.txt"); }
  std::string raw() const { return qztest::read_file(file()); }

  // Each line of the file, its leading time prefix removed.
  std::vector<std::string> lines() const {
    static const std::regex prefix(R"(\[\d\d:\d\d:\d\d\.\d{4}\]:)");
    std::vector<std::string> out;
    std::string text = raw();
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      std::smatch m;
      if (std::regex_search(line, m, prefix, std::regex_constants::match_continuous)) line = m.suffix();
      out.push_back(line);
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return out;
  }

  const qztest::TempDir& dir() const { return dir_; }

 private:
  qztest::TempDir dir_;
};
