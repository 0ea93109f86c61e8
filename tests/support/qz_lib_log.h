// Captures the client library's log for a test. The library fixes its log
// folder once per process, so the first LibLog points the log into a
// temporary folder for the rest of the process, and each LibLog sees the
// lines logged since it was made. For tests that link the library's
// components (tests/client, tests/serial).
#pragma once
#include <cstdlib>
#include <string>

#include "qzZibLibLog.h"
#include "test_paths.h"

namespace qztest {

class LibLog {
 public:
  LibLog() : start_(read_file(file()).size()) {}
  // The lines logged since this object was made, each behind its time stamp.
  std::string text() const {
    const std::string all = read_file(file());
    return all.size() > start_ ? all.substr(start_) : std::string();
  }
  // How often what occurs in text().
  size_t count(const std::string& what) const {
    const std::string all = text();
    size_t n = 0;
    for (size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + what.size())) ++n;
    return n;
  }

 private:
  static const std::string& file() {
    static const struct Folder {
      TempDir dir;
      std::string log;
      Folder() : log(dir.file("ziblog/varek_qelm_log.txt")) {
        setenv("ZIB_LOG", "LOCAL", 1);
        setenv("ZIB_LOGPATH", dir.path().c_str(), 1);
        qzZibLogInit();
      }
    } folder;
    return folder.log;
  }

  size_t start_;
};

}  // namespace qztest
