#include "log_fixture.h"

#include <dlfcn.h>

namespace qztest {

std::string fake_logferry() { return QZ_TEST_FAKE_LOGFERRY; }

std::string loader_gate() { return QZ_TEST_LOADER_GATE; }

void* preload_fake_logferry() { return dlopen(fake_logferry().c_str(), RTLD_NOW); }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    out.push_back(text.substr(start, end - start));
    start = end;
  }
  return out;
}

}  // namespace qztest
