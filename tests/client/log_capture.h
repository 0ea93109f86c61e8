// Captures the library log of a test process in a file of a temporary
// folder, so that a test can read the lines that the code under test wrote.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "log_fixture.h"
#include "qzZibLibLog.h"
#include "test_paths.h"

namespace qztest {

class LogCapture {
 public:
  // Points the library log of this process to a temporary folder the first
  // time, then starts with an empty log.
  LogCapture() { clear(); }

  void clear() { std::remove(file().c_str()); }

  // The lines logged since the last clear, each without its time prefix and
  // with its line end.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const std::string& line : lines_of(read_file(file()))) {
      bool prefixed = line.size() >= 16 && line[0] == '[' && line[15] == ':';  // "[hh:mm:ss.mmmm]:"
      out.push_back(prefixed ? line.substr(16) : line);
    }
    return out;
  }

  std::string text() const {
    std::string all;
    for (const std::string& line : lines()) all += line;
    return all;
  }

 private:
  static std::string file() {
    static TempDir* dir;
    static std::once_flag once;
    std::call_once(once, [] {
      dir = new TempDir;
      setenv("ZIB_LOGPATH", dir->path().c_str(), 1);
      setenv("ZIB_LOG", "LOCAL", 1);
      qzZibLogInit();
      std::atexit([] { delete dir; });
    });
    return dir->file("ziblog/varek_qelm_log.txt");
  }
};

}  // namespace qztest
