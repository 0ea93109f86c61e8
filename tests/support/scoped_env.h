// Sets an environment variable for the life of the object and puts the old
// value (or its absence) back afterwards, so that a test pointing TMPDIR into
// its own temporary folder leaves the next test of the process a valid one.
#pragma once
#include <string>

namespace qztest {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_;
  std::string old_;
};

}  // namespace qztest
