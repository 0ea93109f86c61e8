// The client library's log in a unit test process: file mode, in a folder of
// the process's own, set up once (the log's base folder is fixed for the life
// of a process). Only for tests that link the library's components.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "log_fixture.h"
#include "qzZibLibLog.h"
#include "test_paths.h"

namespace qztest {

class ClientLog {
 public:
  static ClientLog& get() {
    static ClientLog log;
    return log;
  }
  // Lines written from now on are the ones that lines() gives.
  void mark() { mark_ = read_file(path_).size(); }
  // The lines written since mark(), each without its time prefix and line end.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (std::string line : lines_of(read_file(path_).substr(mark_))) {
      size_t prefix = line.find("]:");
      if (line.rfind("[", 0) == 0 && prefix != std::string::npos) line.erase(0, prefix + 2);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      out.push_back(line);
    }
    return out;
  }

 private:
  ClientLog() {
    setenv("ZIB_LOG", "LOCAL", 1);
    setenv("ZIB_LOGPATH", dir_.path().c_str(), 1);
    qzZibLogInit();
    path_ = dir_.file("ziblog/varek_qelm_log.txt");
  }
  TempDir dir_;
  std::string path_;
  size_t mark_ = 0;
};

}  // namespace qztest
